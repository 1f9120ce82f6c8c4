#include "WindowLoader.h"

#include "WindowEntry.h"
#include "cli/ExitCode.h"
#include "platform/ExecutableFolder.h"
#include "platform/NoDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QStringList>
#include <cstdio>

int RunWindow(int &argc, char **argv, const AppConfig &config)
{
    // Checked before Qt is asked for a platform: without a display its default one ends the
    // process with an abort and advice about reinstalling, which helps no one.
    if (NoDisplay(DisplayEnvironment::current(), argc > 1)) {
        std::fputs("norvel-dl: the window needs a display and none is set (DISPLAY or "
                   "WAYLAND_DISPLAY); norvel-dl --check and norvel-dl --get work without one "
                   "(norvel-dl --help)\n",
                   stderr);
        return ExitCode::Usage;
    }
    // Asked of the system directly: a short-lived application object made here only to ask Qt
    // costs the window's start a few milliseconds. It remains for a system that does not say.
    QString exeDir = executableFolder();
    if (exeDir.isEmpty()) {
        QCoreApplication probe(argc, argv);
        exeDir = QCoreApplication::applicationDirPath();
    }
    const QStringList places{exeDir, QDir(exeDir).filePath(QStringLiteral(NORVEL_WINDOW_DIR))};

    QStringList errors;
    for (const QString &place : places) {
        QLibrary module(QDir(place).filePath(QStringLiteral("norvel-dl-window")));
        // The module stays loaded for the rest of the run; QLibrary never unloads by itself.
        if (auto run = reinterpret_cast<RunWindowFunction>(module.resolve(RunWindowSymbol)))
            return run(&argc, argv, &config);
        errors.append(module.errorString());
    }
    std::fprintf(stderr, "norvel-dl: cannot load its window: %s\n",
                 qPrintable(errors.join(QStringLiteral("; "))));
    return 1;
}
