/*
 * Turns the program's arguments into a CommandLine: help, version, a check, or a get with its
 * packages, folder and flags, or, for any misuse, a Usage action whose text names the problem.
 * QCommandLineParser does the reading, and the checks then run in a fixed order: a parse error
 * first, then help, then version, then the rules on how the options combine. Help and version
 * return before those rules run, so "--help --check --get both" yields Help.
 */
#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

// Appended to Qt's help text: a script needs these as much as the options.
const char ExitCodesHelp[] = "\n"
                             "Exit codes:\n"
                             "  0    all done, or every package was already current\n"
                             "  1    a download failed (the reason on standard error)\n"
                             "  2    the update page could not be taken apart\n"
                             "  64   usage error: unknown option or package name\n"
                             "  130  interrupted by Ctrl-C (128 + the signal's number for other\n"
                             "       termination signals); no partial file is left";

// Every usage error ends in " (try --help)", e.g. "Give either --check or --get. (try --help)".
CommandLine usage(const QString &complaint)
{
    CommandLine c;
    c.action = CommandLine::Action::Usage;
    c.text = complaint + QStringLiteral(" (try --help)");
    return c;
}

} // namespace

CommandLine ParseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Checks for and fetches the newest Norvel upgrade packages. Without "
                       "options it opens its window."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Show the program's version and exit."));
    const QCommandLineOption check(QStringLiteral("check"),
                                   QStringLiteral("Print the latest-version notes and the two "
                                                  "package addresses, one a line."));
    const QCommandLineOption get(QStringLiteral("get"),
                                 QStringLiteral("Download the named packages and print the full "
                                                "path of each; a package that has not changed "
                                                "since the file was saved is kept."),
                                 QStringLiteral("antivirus|firewall|both"));
    const QCommandLineOption dir(QStringLiteral("dir"),
                                 QStringLiteral("Folder for --get (default: the current folder; "
                                                "created if missing)."),
                                 QStringLiteral("DIR"));
    const QCommandLineOption force(QStringLiteral("force"),
                                   QStringLiteral("With --get: download even when the file is "
                                                  "current."));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
                                   QStringLiteral("Print nothing but errors."));
    const QCommandLineOption verbose(
        QStringLiteral("verbose"),
        QStringLiteral("Print each request on standard error: the address, the proxy or direct, "
                       "what was asked, the answer, the bytes and the time."));
    parser.addOptions({help, version, check, get, dir, force, quiet, verbose});

    // Fails on an unknown option or on --get or --dir given without a value; Qt's error text
    // becomes the complaint.
    if (!parser.parse(arguments))
        return usage(parser.errorText());

    CommandLine c;
    if (parser.isSet(help)) {
        c.action = CommandLine::Action::Help;
        // The exit-code table follows Qt's generated option list, so the help text documents both.
        c.text = parser.helpText() + QLatin1String(ExitCodesHelp);
        return c;
    }
    if (parser.isSet(version)) {
        c.action = CommandLine::Action::Version;
        c.text = QCoreApplication::applicationName() + QLatin1Char(' ') +
                 QCoreApplication::applicationVersion();
        return c;
    }
    // The options take no positional arguments, so only the first stray one is named.
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("Unexpected argument: ") +
                     parser.positionalArguments().first());
    // Equal means both or neither were given, and either case is a usage error.
    if (parser.isSet(check) == parser.isSet(get))
        return usage(QStringLiteral("Give either --check or --get."));
    // Only reached without --get, since --check alone passed the previous test.
    if (!parser.isSet(get) && (parser.isSet(dir) || parser.isSet(force)))
        return usage(QStringLiteral("--dir and --force go with --get."));
    // values() lists each occurrence, so "--get antivirus --get firewall" gives two and is refused
    // rather than silently keeping the last.
    if (parser.values(get).size() > 1 || parser.values(dir).size() > 1)
        return usage(QStringLiteral("Give --get and --dir once each."));

    c.quiet = parser.isSet(quiet);
    c.verbose = parser.isSet(verbose);
    // A check needs only quiet and verbose; packages, folder and force keep their defaults.
    if (parser.isSet(check)) {
        c.action = CommandLine::Action::Check;
        return c;
    }
    const QString which = parser.value(get);
    // Matching is exact and case-sensitive: "both" sets both flags, while "Both" sets neither and
    // falls to the unknown-package error below.
    c.antivirus = which == QLatin1String("antivirus") || which == QLatin1String("both");
    c.firewall = which == QLatin1String("firewall") || which == QLatin1String("both");
    if (!c.antivirus && !c.firewall)
        return usage(QStringLiteral("Unknown package: ") + which +
                     QStringLiteral("; use antivirus, firewall or both."));
    // Catches "--dir=" (set, but with an empty value); leaving --dir out is allowed and keeps
    // folder empty.
    if (parser.isSet(dir) && parser.value(dir).isEmpty())
        return usage(QStringLiteral("--dir needs a folder."));
    c.action = CommandLine::Action::Get;
    c.folder = parser.value(dir);
    c.force = parser.isSet(force);
    return c;
}
