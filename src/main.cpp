#include "BuildConfig.h"
#include "cli/RunCommandLine.h"
#include "ui/frmDLTest.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    // Any argument means the command line, which must run where there is no display: it gets a
    // QCoreApplication, so that no platform plugin is loaded. Without arguments, the window.
    if (argc > 1) {
        QCoreApplication app(argc, argv);
        return RunCommandLine(app, buildConfig());
    }
    QApplication app(argc, argv);
    frmDLTest window(buildConfig());
    window.show();
    return app.exec();
}
