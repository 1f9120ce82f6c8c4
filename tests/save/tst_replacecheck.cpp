/*
 * Checks canReplace for each kind of thing that may already stand at a save path, with
 * expectations that differ between Windows and Unix. kinds builds the case in a temporary folder,
 * asks canReplace, and then undoes whatever would block cleanup (a chattr flag, an open handle,
 * the read-only bit) before comparing. That order keeps the cleanup from being skipped when the
 * comparison fails. The case of another user's file in a sticky folder is answered by a child copy
 * of this program, run as the user nobody through setpriv. main becomes that child when
 * NORVEL_REPLACECHECK_CHILD names a path, and exits 0 for replaceable and 1 otherwise.
 */
#include "HeldFile.h"
#include "save/ReplaceCheck.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

enum class Kind
{
    Nothing,
    File,
    Folder,
    ReadOnly,          // no write permission; on Windows the read-only attribute
    HeldOpen,          // open elsewhere; on Windows without sharing delete
    HeldSharingDelete, // open elsewhere, sharing delete (Windows)
    RunningProgram,    // this test's own executable
    // Unix
    LinkToFile,
    // Points at "gone", which is never made.
    DanglingLink,
    LinkToFolder,
    Immutable,          // chattr +i: not even root may replace it
    AppendOnly,         // chattr +a
    OtherUsersInSticky, // root's file in a sticky folder, asked by the user nobody
};

// Read for owner, group and others, with no write bit at all.
const QFileDevice::Permissions ReadOnlyMode =
    QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// True only if the file opened and its one byte was written; an existing file is truncated first.
bool writeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

} // namespace

class tst_ReplaceCheck : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data();
    void kinds();
};

void tst_ReplaceCheck::kinds_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("replaceable");

    QTest::newRow("nothing there") << Kind::Nothing << true;
    QTest::newRow("regular file") << Kind::File << true;
    // A folder is refused on both platforms.
    QTest::newRow("folder") << Kind::Folder << false;
#ifdef Q_OS_WIN
    // Windows refuses to rename over these, so they are refused before anything is fetched.
    QTest::newRow("read-only file") << Kind::ReadOnly << false;
    QTest::newRow("file open elsewhere without delete sharing") << Kind::HeldOpen << false;
    QTest::newRow("file open elsewhere, sharing delete") << Kind::HeldSharingDelete << false;
    QTest::newRow("a running program") << Kind::RunningProgram << false;
#else
    // The folder's rights decide, not the file's; an open file is replaced all the same.
    QTest::newRow("read-only file") << Kind::ReadOnly << true;
    QTest::newRow("file open elsewhere") << Kind::HeldOpen << true;
    QTest::newRow("a running program") << Kind::RunningProgram << true;
    QTest::newRow("link to a file") << Kind::LinkToFile << true;
    QTest::newRow("dangling link") << Kind::DanglingLink << true;
    QTest::newRow("link to a folder") << Kind::LinkToFolder << true;
    QTest::newRow("immutable file") << Kind::Immutable << false;
    QTest::newRow("append-only file") << Kind::AppendOnly << false;
    QTest::newRow("another user's file in a sticky folder") << Kind::OtherUsersInSticky << false;
#endif
}

void tst_ReplaceCheck::kinds()
{
    QFETCH(Kind, kind);
    QFETCH(bool, replaceable);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The running-program case asks about this test's own executable, so nothing is made in the
    // temporary folder for it.
    const QString target = kind == Kind::RunningProgram
                               ? QCoreApplication::applicationFilePath()
                               : dir.filePath(QStringLiteral("Xav2009.exe"));
    // The file that a link to a file points at.
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(writeFile(outside));

    QString chattrFlag;
    std::unique_ptr<HeldFile> held;
    switch (kind) {
    case Kind::Nothing:
    case Kind::RunningProgram:
        break;
    case Kind::File:
        QVERIFY(writeFile(target));
        break;
    case Kind::Folder:
        QVERIFY(QDir().mkdir(target));
        break;
    case Kind::ReadOnly:
        QVERIFY(writeFile(target));
        QVERIFY(QFile::setPermissions(target, ReadOnlyMode));
        break;
    case Kind::HeldOpen:
    case Kind::HeldSharingDelete:
        QVERIFY(writeFile(target));
        // The second argument is true only for the case that shares delete.
        held = std::make_unique<HeldFile>(target, kind == Kind::HeldSharingDelete);
        QVERIFY(held->isOpen());
        break;
#ifdef Q_OS_UNIX
    case Kind::LinkToFile:
        QVERIFY(QFile::link(outside, target));
        break;
    case Kind::DanglingLink:
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), target));
        break;
    case Kind::LinkToFolder:
        // The link points at the temporary folder itself.
        QVERIFY(QFile::link(dir.path(), target));
        break;
    case Kind::Immutable:
    case Kind::AppendOnly:
        if (::geteuid() != 0)
            QSKIP("setting the immutable or append-only flag needs root");
        QVERIFY(writeFile(target));
        chattrFlag = kind == Kind::Immutable ? QStringLiteral("i") : QStringLiteral("a");
        // A non-zero exit from chattr is taken to mean that the file system lacks the flag, and
        // the case is skipped.
        if (QProcess::execute(QStringLiteral("chattr"), {QLatin1Char('+') + chattrFlag, target}) !=
            0)
            QSKIP("this file system does not take the immutable or append-only flag");
        break;
    case Kind::OtherUsersInSticky:
        if (::geteuid() != 0)
            QSKIP("a file of another user needs root to make");
        if (!QFile::exists(QStringLiteral("/usr/bin/setpriv")))
            QSKIP("asking as the user nobody needs setpriv (util-linux)");
        QVERIFY(writeFile(target));
        // Mode 1777 lets nobody write in the folder, while the sticky bit keeps nobody from
        // replacing root's file there.
        QCOMPARE(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("1777"), dir.path()}),
                 0);
        break;
#else
    // The Unix-only kinds get no data rows off Unix, so reaching this branch fails.
    default:
        QFAIL("a Unix-only case");
#endif
    }

    bool got = false;
    if (kind == Kind::OtherUsersInSticky) {
        // The child (this program, see main()) answers for the user nobody.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NORVEL_REPLACECHECK_CHILD"), target);
        child.setProcessEnvironment(env);
        // setpriv drops to uid and gid 65534 with no extra groups before it runs this program.
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath()});
        QVERIFY(child.waitForFinished(10000));
        // Exit code 126 is taken to mean that nobody could not run the program, and the case is
        // skipped.
        if (child.exitCode() == 126)
            QSKIP("nobody may not run the test program here (its folder is not open to others)");
        // Any code but 0 or 1 means the child went wrong, and its standard error is shown.
        QVERIFY2(child.exitCode() == 0 || child.exitCode() == 1,
                 child.readAllStandardError().constData());
        got = child.exitCode() == 0;
    } else {
        got = canReplace(target);
    }
    // The flag is cleared first, because the temporary folder cannot remove an immutable or
    // append-only file.
    if (!chattrFlag.isEmpty())
        QProcess::execute(QStringLiteral("chattr"), {QLatin1Char('-') + chattrFlag, target});
    // Closes the other handle before the folder is removed.
    held.reset();
    if (kind == Kind::ReadOnly) // else the temporary folder could not be removed on Windows
        QFile::setPermissions(target, ReadOnlyMode | QFileDevice::WriteOwner);
    // Compared last, so that the cleanup above runs even when the comparison fails and returns
    // early.
    QCOMPARE(got, replaceable);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // As the child: answers for the path in the variable, with no test run.
    if (qEnvironmentVariableIsSet("NORVEL_REPLACECHECK_CHILD"))
        return canReplace(qEnvironmentVariable("NORVEL_REPLACECHECK_CHILD")) ? 0 : 1;
    tst_ReplaceCheck test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_replacecheck.moc"
