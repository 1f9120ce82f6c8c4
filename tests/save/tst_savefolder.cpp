/*
 * Tests where SaveFolder puts a package and an info page when the application folder, the download
 * folder and TMPDIR are writable or not, and that its write probe leaves folders unchanged. choice
 * builds app, home/Downloads and tmp in a temporary base, blocks some of them, and runs a child
 * copy of this program. The child prints forPackage() and forInfoPage() on two lines, which the
 * parent checks against the expected Where. folderThatBecomesWritableIsUsedAgain asks one
 * SaveFolder twice, before and after its folder becomes writable. probeLeavesTheFolderAsItWas
 * calls canCreateFileIn directly and compares the folder's entries before and after.
 */
#include "ReadOnlyMount.h"
#include "save/SaveFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

// Each row runs SaveFolder in a child process (this program, see main()), so that the child can
// be an ordinary user while the suite runs as root, can have its own TMPDIR, and can show that
// the private folder goes when the program ends.

namespace {

// Given to chown and setpriv as both the user and the group id.
constexpr uid_t NobodyId = 65534;

enum class Block
{
    None,
    ReadOnlyMount, // root cannot write there either
    NoPermission,  // mode 0555, seen by an ordinary user
};

enum class Where
{
    AppDir,
    Downloads,
    // Only a prefix is checked for it, since the folder must already be gone when the parent
    // looks.
    Private, // a folder under the child's TMPDIR, gone once the child has ended
    // The child prints an empty line for it.
    Nowhere,
};

bool isRoot()
{
    return geteuid() == 0;
}

int run(const QString &program, const QStringList &args)
{
    return QProcess::execute(program, args);
}

bool setMode(const QString &path, QFileDevice::Permissions mode)
{
    return QFile::setPermissions(path, mode);
}

// Owner rwx and others rx with no group bits, so that nobody can pass through; Closed is the same
// without the owner's write bit.
const QFileDevice::Permissions Open = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                      QFileDevice::ExeOther;
const QFileDevice::Permissions Closed =
    QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther;

} // namespace

class tst_SaveFolder : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
    void folderThatBecomesWritableIsUsedAgain();
    void probeLeavesTheFolderAsItWas_data();
    void probeLeavesTheFolderAsItWas();
};

void tst_SaveFolder::choice_data()
{
    QTest::addColumn<Block>("appDirBlock");
    QTest::addColumn<bool>("downloadsMissing");
    QTest::addColumn<bool>("othersUnwritable"); // the download folder and TMPDIR
    QTest::addColumn<Where>("package");
    QTest::addColumn<Where>("page");

    // A writable AppDir takes both; once it is blocked, the package goes to Downloads and the page
    // to a private folder under TMPDIR; with nothing writable, both come back empty.
    QTest::newRow("writable AppDir")
        << Block::None << false << false << Where::AppDir << Where::AppDir;
    QTest::newRow("AppDir on a read-only mount")
        << Block::ReadOnlyMount << false << false << Where::Downloads << Where::Private;
    QTest::newRow("AppDir without write permission")
        << Block::NoPermission << false << false << Where::Downloads << Where::Private;
    // The Downloads check also verifies that the folder exists afterwards.
    QTest::newRow("missing download folder is created")
        << Block::NoPermission << true << false << Where::Downloads << Where::Private;
    // Downloads is present in this row, so its mode can be set to Closed.
    QTest::newRow("nothing writable")
        << Block::NoPermission << false << true << Where::Nowhere << Where::Nowhere;
}

void tst_SaveFolder::choice()
{
    QFETCH(Block, appDirBlock);
    QFETCH(bool, downloadsMissing);
    QFETCH(bool, othersUnwritable);
    QFETCH(Where, package);
    QFETCH(Where, page);

    if (appDirBlock == Block::ReadOnlyMount && !isRoot())
        QSKIP("mounting a read-only file system needs root");
    // Root ignores permission bits: the child then runs as the ordinary user nobody.
    const bool asNobody = appDirBlock == Block::NoPermission && isRoot();
    if (asNobody && !QFile::exists(QStringLiteral("/usr/bin/setpriv")))
        QSKIP("running as an ordinary user needs setpriv (util-linux)");

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString appDir = base.filePath(QStringLiteral("app"));
    const QString home = base.filePath(QStringLiteral("home"));
    const QString downloads = home + QStringLiteral("/Downloads");
    const QString tmp = base.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(appDir) && QDir().mkpath(home) && QDir().mkpath(tmp));
    if (!downloadsMissing)
        QVERIFY(QDir().mkpath(downloads));
    // QTemporaryDir makes its folder for its owner only; widening it lets a child running as
    // nobody reach the folders beneath.
    QVERIFY(setMode(base.path(), Open));
    if (asNobody) {
        // With nobody as owner of every folder, the owner's missing write bit in Closed is what
        // blocks the child.
        QCOMPARE(run(QStringLiteral("chown"),
                     {QStringLiteral("-R"), QStringLiteral("65534:65534"), base.path()}),
                 0);
    }

    std::unique_ptr<ReadOnlyMount> mount;
    if (appDirBlock == Block::ReadOnlyMount) {
        // The mount covers appDir itself, so even root cannot write there.
        mount = std::make_unique<ReadOnlyMount>(appDir);
        if (!mount->ok())
            QSKIP("could not mount a read-only tmpfs (no mount permission in this container)");
    }
    if (appDirBlock == Block::NoPermission)
        QVERIFY(setMode(appDir, Closed));
    if (othersUnwritable) {
        QVERIFY(setMode(downloads, Closed));
        QVERIFY(setMode(tmp, Closed));
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The marker makes main run childMain; TMPDIR points the private folder into tmp, where the
    // parent can look for it.
    env.insert(QStringLiteral("NORVEL_SAVEFOLDER_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("CHILD_APPDIR"), appDir);
    env.insert(QStringLiteral("CHILD_DOWNLOADS"), downloads);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    child.setProcessEnvironment(env);
    const QString self = QCoreApplication::applicationFilePath();
    if (asNobody) {
        child.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(NobodyId),
                                                QStringLiteral("--regid=%1").arg(NobodyId),
                                                QStringLiteral("--clear-groups"), self});
    } else {
        child.start(self, {});
    }
    QVERIFY2(child.waitForFinished(10000), "the child did not end");
    if (asNobody && child.exitCode() == 126)
        QSKIP("nobody may not run the test program here (its folder is not open to others)");
    QCOMPARE(child.exitCode(), 0);
    // Two printed lines split into three strings, the last one empty, so at least two means both
    // answers arrived.
    const QStringList lines =
        QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
    QVERIFY2(lines.size() >= 2, child.readAllStandardError().constData());

    // Both folder answers end in a slash; a Downloads answer must also leave that folder existing,
    // even when it was missing before.
    auto check = [&](const QString &got, Where where) {
        switch (where) {
        case Where::AppDir:
            QCOMPARE(got, appDir + QLatin1Char('/'));
            break;
        case Where::Downloads:
            QCOMPARE(got, downloads + QLatin1Char('/'));
            QVERIFY(QFileInfo(downloads).isDir());
            break;
        case Where::Private:
            QVERIFY2(got.startsWith(tmp + QLatin1Char('/')), qPrintable(got));
            QVERIFY2(!QFileInfo::exists(got), "the private folder outlived the program");
            break;
        case Where::Nowhere:
            QCOMPARE(got, QString());
            break;
        }
    };
    check(lines.at(0), package);
    // A QCOMPARE inside check returns only from the lambda, so a failure is looked for here before
    // the page is checked.
    if (QTest::currentTestFailed())
        return;
    check(lines.at(1), page);
    // The probe leaves nothing behind in the folders it tried.
    if (appDirBlock == Block::None)
        QCOMPARE(QDir(appDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
}

void tst_SaveFolder::folderThatBecomesWritableIsUsedAgain()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString appDir = base.filePath(QStringLiteral("app"));
    const QString downloads = base.filePath(QStringLiteral("Downloads"));
    QVERIFY(QDir().mkpath(appDir));

    std::unique_ptr<ReadOnlyMount> mount;
    // Root ignores permission bits, so only a read-only mount blocks it; other users are blocked
    // by the mode.
    if (isRoot()) {
        mount = std::make_unique<ReadOnlyMount>(appDir);
        if (!mount->ok())
            QSKIP("could not mount a read-only tmpfs (no mount permission in this container)");
    } else {
        QVERIFY(setMode(appDir, Closed));
    }

    // Downloads is never created here; the first answer falls back to it while appDir is blocked.
    SaveFolder folders(appDir, downloads);
    QCOMPARE(folders.forPackage(), downloads + QLatin1Char('/'));
    QVERIFY(mount ? mount->setReadOnly(false) : setMode(appDir, Open));
    // The same object now answers appDir, so it does not keep its first answer.
    QCOMPARE(folders.forPackage(), appDir + QLatin1Char('/'));
    QCOMPARE(folders.forInfoPage(), appDir + QLatin1Char('/'));
}

// The probe answers for the folder as it is: it makes no missing folder and leaves nothing.
void tst_SaveFolder::probeLeavesTheFolderAsItWas_data()
{
    QTest::addColumn<QString>("folder"); // under a fresh folder that holds a file "plain"
    QTest::addColumn<bool>("can");
    QTest::newRow("a folder") << QStringLiteral(".") << true;
    QTest::newRow("a missing folder") << QStringLiteral("missing") << false;
    QTest::newRow("below a missing folder") << QStringLiteral("missing/deeper") << false;
    // "plain" is a file, so it cannot hold one.
    QTest::newRow("a file") << QStringLiteral("plain") << false;
}

void tst_SaveFolder::probeLeavesTheFolderAsItWas()
{
    QFETCH(QString, folder);
    QFETCH(bool, can);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QFile plain(base.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const auto entries = [&] {
        return QDir(base.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const QStringList before = entries();

    QCOMPARE(SaveFolder::canCreateFileIn(base.filePath(folder)), can);
    // Unchanged entries show that the probe made no missing folder and left no file behind.
    QCOMPARE(entries(), before);
    // An empty path is never a place to write.
    QVERIFY(!SaveFolder::canCreateFileIn(QString()));
}

// As a child (see choice()): prints the package folder and the page folder, one a line.
static int childMain()
{
    SaveFolder folders(qEnvironmentVariable("CHILD_APPDIR"),
                       qEnvironmentVariable("CHILD_DOWNLOADS"));
    const QString package = folders.forPackage();
    const QString page = folders.forInfoPage();
    QFile out;
    // A failure here gives exit 1, which the parent's exit-code check catches.
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 1;
    // An empty answer still prints its own line, which is how Nowhere shows.
    out.write((package + QLatin1Char('\n') + page + QLatin1Char('\n')).toUtf8());
    return 0;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // As the child: prints the two answers and runs no test.
    if (qEnvironmentVariableIsSet("NORVEL_SAVEFOLDER_CHILD"))
        return childMain();
    tst_SaveFolder test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_savefolder.moc"
