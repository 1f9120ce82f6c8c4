#include "BuildConfig.h"
#include "cli/RunCommandLine.h"
#include "window/WindowLoader.h"

#include <QCoreApplication>
#include <cstring>

namespace {

// The window takes no arguments of its own, only Qt's choice of platform ("-platform
// offscreen", say); anything else is the command line.
bool windowArguments(int argc, char *argv[])
{
    return argc == 1 || (argc == 3 && std::strcmp(argv[1], "-platform") == 0);
}

} // namespace

#ifdef Q_OS_WIN
#include <cstdio>
#include <qt_windows.h>

namespace {

// The program is built as a window program, which Windows starts without a console. The command
// line borrows the console of whoever started it, for the streams that do not already go to a
// file or a pipe.
void useParentConsole()
{
    // Looked at before attaching, which may hand out the console's own handles.
    const auto redirected = [](DWORD which) {
        const HANDLE handle = GetStdHandle(which);
        return handle != nullptr && handle != INVALID_HANDLE_VALUE;
    };
    const bool outRedirected = redirected(STD_OUTPUT_HANDLE);
    const bool errRedirected = redirected(STD_ERROR_HANDLE);
    if ((outRedirected && errRedirected) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    std::FILE *stream = nullptr;
    if (!outRedirected)
        (void)freopen_s(&stream, "CONOUT$", "w", stdout);
    if (!errRedirected)
        (void)freopen_s(&stream, "CONOUT$", "w", stderr);
}

} // namespace
#endif

int main(int argc, char *argv[])
{
    // Any argument but Qt's -platform means the command line, which must run where there is no
    // display: it gets a QCoreApplication and loads neither the widget libraries nor a platform
    // plugin. Without arguments, the window.
    if (!windowArguments(argc, argv)) {
#ifdef Q_OS_WIN
        useParentConsole();
#endif
        QCoreApplication app(argc, argv);
        return RunCommandLine(app, buildConfig(), argc, argv);
    }
    return RunWindow(argc, argv, buildConfig());
}
