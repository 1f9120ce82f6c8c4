#include "RunCommandLine.h"

#include "ArgumentText.h"
#include "CommandLine.h"
#include "CommandLineRun.h"
#include "Console.h"
#include "ExitCode.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>

int RunCommandLine(QCoreApplication &app, const AppConfig &config, int argc,
                   const char *const *argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("norvel-dl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NORVEL_VERSION));

    const QStringList arguments = app.arguments();
    const int unfaithful = FirstUnfaithfulArgument(argc, argv);
    if (unfaithful > 0) {
        // A --dir of such bytes would be created and reported as another folder.
        Console(stdout, stderr, false, false)
            .error(QStringLiteral("norvel-dl: Not valid UTF-8, so it would name another folder "
                                  "than the one meant: ") +
                   arguments.value(unfaithful) + QStringLiteral(" (try --help)"));
        return ExitCode::Usage;
    }
    const CommandLine command = ParseCommandLine(arguments);
    switch (command.action) {
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
        Console(stdout, stderr, false, false).result(command.text);
        return ExitCode::Done;
    case CommandLine::Action::Usage:
        Console(stdout, stderr, false, false).error(QStringLiteral("norvel-dl: ") + command.text);
        return ExitCode::Usage;
    case CommandLine::Action::Check:
    case CommandLine::Action::Get:
        break;
    }

    Console console(stdout, stderr, command.quiet, Console::isTerminal(stderr));
    // From here on Ctrl-C and the like end the run in order instead of killing the process
    // mid-write: the running download's temporary file is removed first.
    TerminationSignals termination;
    CommandLineRun run(command, config, console);
    QObject::connect(&termination, &TerminationSignals::received, &run, &CommandLineRun::interrupt);
    QObject::connect(&run, &CommandLineRun::finished, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    run.start();
    return app.exec();
}
