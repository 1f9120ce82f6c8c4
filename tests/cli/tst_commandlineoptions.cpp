/*
 * Table-driven test of ParseCommandLine that reads each row's arguments and checks the resulting
 * CommandLine without running any action. rules() puts a program name in front of the row's
 * arguments, parses them and compares the action. For Usage rows it checks that the message holds
 * the row's complaint and ends with " (try --help)". For other rows it rebuilds the choice string
 * from the parsed fields and compares it with the row's.
 */
#include "cli/CommandLine.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The command line's option rules, read without running anything.
class tst_CommandLineOptions : public QObject
{
    Q_OBJECT

private slots:
    void rules_data();
    void rules();
};

// QTest columns and QFETCH need the enum registered as a metatype.
Q_DECLARE_METATYPE(CommandLine::Action)

void tst_CommandLineOptions::rules_data()
{
    QTest::addColumn<QStringList>("args"); // after the program's name
    QTest::addColumn<CommandLine::Action>("action");
    // For Get: "av", "fw" or "av fw"; the folder; then "force" and "quiet" as set.
    QTest::addColumn<QString>("choice");
    // For Usage: a part of the complaint.
    QTest::addColumn<QString>("complaint");

    using A = CommandLine::Action;
    // Plain C strings keep the table short; they become QStrings through fromLatin1 when rows are
    // added, so choice and complaint must stay Latin-1.
    struct Row
    {
        const char *name;
        QStringList args;
        A action;
        const char *choice;
        const char *complaint;
    };
    // An empty choice means every flag is off and the folder is empty. On the Help row this holds
    // even with "--get bogus" given, since help takes over.
    const Row rows[] = {
        {"--check", {u"--check"_s}, A::Check, "", ""},
        {"--check --quiet", {u"--check"_s, u"--quiet"_s}, A::Check, "quiet", ""},
        {"--get antivirus", {u"--get"_s, u"antivirus"_s}, A::Get, "av", ""},
        {"--get firewall", {u"--get"_s, u"firewall"_s}, A::Get, "fw", ""},
        {"--get both", {u"--get"_s, u"both"_s}, A::Get, "av fw", ""},
        {"--get=both form", {u"--get=both"_s}, A::Get, "av fw", ""},
        {"--get with --dir, --force and --quiet",
         {u"--get"_s, u"both"_s, u"--dir"_s, u"out"_s, u"--force"_s, u"--quiet"_s},
         A::Get,
         "av fw out force quiet",
         ""},
        {"--help wins over the rest", {u"--get"_s, u"bogus"_s, u"--help"_s}, A::Help, "", ""},
        {"-h", {u"-h"_s}, A::Help, "", ""},
        {"--version", {u"--version"_s}, A::Version, "", ""},

        {"nothing to do", {u"--quiet"_s}, A::Usage, "", "either --check or --get"},
        {"both actions",
         {u"--check"_s, u"--get"_s, u"both"_s},
         A::Usage,
         "",
         "either --check or --get"},
        {"unknown option", {u"--bogus"_s}, A::Usage, "", "bogus"},
        {"unknown package", {u"--get"_s, u"spyware"_s}, A::Usage, "", "Unknown package: spyware"},
        {"package names are exact", {u"--get"_s, u"Both"_s}, A::Usage, "", "Unknown package"},
        {"--get without a value", {u"--get"_s}, A::Usage, "", "get"},
        {"--dir without --get",
         {u"--check"_s, u"--dir"_s, u"out"_s},
         A::Usage,
         "",
         "--dir and --force go with --get"},
        {"--force without --get",
         {u"--check"_s, u"--force"_s},
         A::Usage,
         "",
         "--dir and --force go with --get"},
        {"--get twice",
         {u"--get"_s, u"antivirus"_s, u"--get"_s, u"firewall"_s},
         A::Usage,
         "",
         "once each"},
        {"--dir twice",
         {u"--get"_s, u"both"_s, u"--dir"_s, u"a"_s, u"--dir"_s, u"b"_s},
         A::Usage,
         "",
         "once each"},
        {"empty --dir",
         {u"--get"_s, u"both"_s, u"--dir"_s, u""_s},
         A::Usage,
         "",
         "--dir needs a folder"},
        {"a stray argument",
         {u"--check"_s, u"extra"_s},
         A::Usage,
         "",
         "Unexpected argument: extra"},
    };
    // Each row name must be unique, because QTest tells rows apart by it.
    for (const Row &r : rows)
        QTest::newRow(r.name) << r.args << r.action << QString::fromLatin1(r.choice)
                              << QString::fromLatin1(r.complaint);
}

void tst_CommandLineOptions::rules()
{
    QFETCH(QStringList, args);
    QFETCH(CommandLine::Action, action);
    QFETCH(QString, choice);
    QFETCH(QString, complaint);

    // The parser gets a full argument list whose first entry is the program's name, as a real
    // program receives.
    const CommandLine c = ParseCommandLine(QStringList{u"norvel-dl"_s} + args);
    QCOMPARE(c.action, action);
    if (action == CommandLine::Action::Usage) {
        QVERIFY2(c.text.contains(complaint), qPrintable(c.text));
        QVERIFY2(c.text.endsWith(u" (try --help)"_s), qPrintable(c.text));
        return;
    }
    // The order av, fw, folder, force, quiet must match the choice strings. For example, "--get
    // both --dir out --force --quiet" gives "av fw out force quiet".
    QStringList got;
    if (c.antivirus)
        got << u"av"_s;
    if (c.firewall)
        got << u"fw"_s;
    // The folder is added only when it is not empty, so rows without --dir expect no folder word.
    if (!c.folder.isEmpty())
        got << c.folder;
    if (c.force)
        got << u"force"_s;
    if (c.quiet)
        got << u"quiet"_s;
    QCOMPARE(got.join(u' '), choice);
    // Beyond its flags being empty, the help text must list the exit codes.
    if (action == CommandLine::Action::Help)
        QVERIFY(c.text.contains(u"Exit codes:"_s));
}

QTEST_APPLESS_MAIN(tst_CommandLineOptions)
#include "tst_commandlineoptions.moc"
