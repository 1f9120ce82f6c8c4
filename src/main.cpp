#include "BuildConfig.h"
#include "cli/RunCommandLine.h"
#include "window/WindowLoader.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    // Any argument means the command line, which must run where there is no display: it gets a
    // QCoreApplication and loads neither the widget libraries nor a platform plugin. Without
    // arguments, the window.
    if (argc > 1) {
        QCoreApplication app(argc, argv);
        return RunCommandLine(app, buildConfig(), argc, argv);
    }
    return RunWindow(argc, argv, buildConfig());
}
