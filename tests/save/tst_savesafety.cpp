/*
 * Each test builds a Fixture: a loopback TestServer, a temporary base with app and outside, one
 * Download, and a SignalLog of started, completed and failed. The test then starts the download
 * into app and waits for completed or failed. Results are judged by the log's sequence and by
 * listing both folders, hidden and system entries included, so that any left-over temporary shows.
 * NativeFile::allowUnnamedTemporaries is a static switch that some tests set to false to force
 * dot-prefixed ".<name>.part-" temporaries, and set back to true before their checks so that an
 * early return from a failed check cannot leave it off. The termination test runs a child copy of
 * this program, which main selects when NORVEL_SAVESAFETY_CHILD_URL is set.
 */
#include "FileBytes.h"
#include "SignalLog.h"
#include "StartDownload.h"
#include "TestServer.h"
#include "platform/TerminationSignals.h"
#include "save/NativeFile.h"
#include "transfer/Download.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

// What a download does to the save folder: it never writes through a link, cleans up the
// temporaries an earlier run left, reports a failed final rename, and leaves nothing but the
// earlier package when the program is ended mid-download.

namespace {

// 200003 bytes ending in "end", so a short or padded file shows in the comparison.
const std::string packageBytes = std::string(200000, 'p') + "end";
const QByteArray outsideBytes = "the file a link points to";

// One download against a loopback server into <base>/app, with <base>/outside beside it.
struct Fixture
{
    TestServer server;
    QTemporaryDir base;
    // Declared after the server and the folder, so it is destroyed before them.
    Download download;
    SignalLog log;

    Fixture()
    {
        QDir().mkpath(appDir());
        QDir().mkpath(outside());
        log.watch(&download, &Download::started, QStringLiteral("started"));
        log.watch(&download, &Download::completed, QStringLiteral("completed"));
        log.watch(&download, &Download::failed, QStringLiteral("failed"));
    }
    QString appDir() const { return base.filePath(QStringLiteral("app")); }
    QString outside() const { return base.filePath(QStringLiteral("outside")); }
    QString inApp(const QString &name) const { return appDir() + QLatin1Char('/') + name; }
    // Hidden and system entries are counted, so dot-prefixed temporaries show.
    QStringList appEntries() const
    {
        return QDir(appDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                        QDir::NoDotAndDotDot);
    }
    QStringList outsideEntries() const
    {
        return QDir(outside()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                         QDir::NoDotAndDotDot);
    }
    // True once the download either completed or failed within 15 seconds; which of them is read
    // from the log.
    bool waitForEnd()
    {
        return QTest::qWaitFor(
            [this] {
                return log.count(QStringLiteral("completed")) +
                           log.count(QStringLiteral("failed")) >
                       0;
            },
            15000);
    }
};

enum class LinkKind
{
    ToFile,
    Dangling,
    ToFolder,
};

} // namespace

class tst_SaveSafety : public QObject
{
    Q_OBJECT

private slots:
    void linkIsReplacedNotFollowed_data();
    void linkIsReplacedNotFollowed();
    void staleTemporariesRemoved();
    void runningDownloadsTemporaryKept();
    void unreplaceableTargetRefusedUpFront();
    void failedRenameIsASaveError();
    void terminationLeavesOnlyTheEarlierPackage();
};

void tst_SaveSafety::linkIsReplacedNotFollowed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<LinkKind>("kind");
    QTest::addColumn<bool>("unnamed"); // false: the named temporaries of vfat, SMB and NFS

    // Two temporary kinds, two names and three link kinds make twelve rows, such as "norvel.htm
    // dangling, named temporary".
    for (const bool unnamed : {true, false}) {
        const char *temporary = unnamed ? "" : ", named temporary";
        for (const char *name : {"Xav2009.exe", "norvel.htm"}) {
            const QString n = QString::fromLatin1(name);
            QTest::addRow("%s to a file outside%s", name, temporary)
                << n << LinkKind::ToFile << unnamed;
            QTest::addRow("%s dangling%s", name, temporary) << n << LinkKind::Dangling << unnamed;
            QTest::addRow("%s to a folder%s", name, temporary)
                << n << LinkKind::ToFolder << unnamed;
        }
    }
}

void tst_SaveSafety::linkIsReplacedNotFollowed()
{
    QFETCH(QString, name);
    QFETCH(LinkKind, kind);
    QFETCH(bool, unnamed);
    // Set before the Fixture so that the download uses it.
    NativeFile::allowUnnamedTemporaries(unnamed);
    Fixture f;
    const QString target = f.outside() + QStringLiteral("/target");
    switch (kind) {
    case LinkKind::ToFile:
        QVERIFY(writeFile(target, outsideBytes));
        QVERIFY(QFile::link(target, f.inApp(name)));
        break;
    case LinkKind::Dangling:
        QVERIFY(QFile::link(target, f.inApp(name)));
        break;
    case LinkKind::ToFolder:
        QVERIFY(QFile::link(f.outside(), f.inApp(name)));
        break;
    }
    const std::string path = "/files/" + name.toStdString();
    f.server.serve(path, packageBytes);

    QVERIFY(startDownload(f.download, f.server.url(path), f.appDir(), name));
    QVERIFY(f.waitForEnd());

    // Set back before the checks, which return early on failure.
    NativeFile::allowUnnamedTemporaries(true);
    QCOMPARE(f.log.sequence(), QStringLiteral("started completed"));
    const QFileInfo saved(f.inApp(name));
    // The link itself is replaced by a regular file.
    QVERIFY2(!saved.isSymLink() && saved.isFile(), "the saved file is not a regular file");
    QCOMPARE(readAll(f.inApp(name)), QByteArray::fromStdString(packageBytes));
    // Only the saved file remains in app, with no temporary.
    QCOMPARE(f.appEntries(), QStringList{name});
    // The file a link pointed at keeps its bytes, and nothing is created through a dangling link
    // or inside a linked folder.
    if (kind == LinkKind::ToFile) {
        QCOMPARE(f.outsideEntries(), QStringList{QStringLiteral("target")});
        QCOMPARE(readAll(target), outsideBytes);
    } else {
        QCOMPARE(f.outsideEntries(), QStringList());
    }
}

void tst_SaveSafety::staleTemporariesRemoved()
{
    Fixture f;
    // Left-overs for the same name must go, whatever their suffix; the other package's left-over
    // must stay.
    const QStringList stale = {QStringLiteral(".Xav2009.exe.part-Ab3dE6"),
                               QStringLiteral(".Xav2009.exe.part-000000")};
    const QString otherPackage = QStringLiteral(".Xfw2009.exe.part-Ab3dE6");
    for (const QString &name : stale + QStringList{otherPackage})
        QVERIFY(writeFile(f.inApp(name), "left over"));
    f.server.serve("/files/Xav2009.exe", packageBytes);

    QVERIFY(startDownload(f.download, f.server.url("/files/Xav2009.exe"), f.appDir(),
                          QStringLiteral("Xav2009.exe")));
    QVERIFY(f.waitForEnd());

    QCOMPARE(f.log.sequence(), QStringLiteral("started completed"));
    // Sorted by name, the dot-prefixed left-over comes first.
    QCOMPARE(f.appEntries(), (QStringList{otherPackage, QStringLiteral("Xav2009.exe")}));
}

// A second download of the same package (another copy of the program) must not take the first
// one's temporary for a left-over.
void tst_SaveSafety::runningDownloadsTemporaryKept()
{
    // Named temporaries make the first download's temporary visible as a folder entry.
    NativeFile::allowUnnamedTemporaries(false);
    Fixture f;
    // The stalling stream keeps the first download running while the second one starts.
    f.server.serve("/files/Xav2009.exe", TestServer::Stream::stalling(300000, 1000000));
    QVERIFY(startDownload(f.download, f.server.url("/files/Xav2009.exe"), f.appDir(),
                          QStringLiteral("Xav2009.exe")));
    QVERIFY(QTest::qWaitFor([&] { return f.log.count(QStringLiteral("started")) > 0; }, 5000));
    const QStringList first = f.appEntries();

    Download second;
    SignalLog secondLog;
    secondLog.watch(&second, &Download::started, QStringLiteral("started"));
    QVERIFY(startDownload(second, f.server.url("/files/Xav2009.exe"), f.appDir(),
                          QStringLiteral("Xav2009.exe")));
    QVERIFY(QTest::qWaitFor([&] { return secondLog.count(QStringLiteral("started")) > 0; }, 5000));
    NativeFile::allowUnnamedTemporaries(true);

    // No earlier package exists, so the one entry is the first download's temporary.
    QCOMPARE(first.size(), 1);
    QVERIFY2(f.appEntries().contains(first.at(0)), "the running download's temporary was removed");
    // Both temporaries are present, so the second one removed neither.
    QCOMPARE(f.appEntries().size(), 2);
}

// An earlier package that cannot be replaced is found before any byte is fetched.
void tst_SaveSafety::unreplaceableTargetRefusedUpFront()
{
    if (::geteuid() != 0)
        QSKIP("making a file immutable (chattr +i) needs root");
    Fixture f;
    const QString earlier = f.inApp(QStringLiteral("Xav2009.exe"));
    QVERIFY(writeFile(earlier, "an earlier package"));
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), earlier}) != 0)
        QSKIP("this file system does not take the immutable flag");
    f.server.serve("/files/Xav2009.exe", packageBytes);

    QVERIFY(startDownload(f.download, f.server.url("/files/Xav2009.exe"), f.appDir(),
                          QStringLiteral("Xav2009.exe")));
    const bool ended = f.waitForEnd();
    // The flag is cleared before any check can return, so the base folder can be removed.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), earlier});

    QVERIFY(ended);
    // Only failed, with no started, and the server counts no hit, so the refusal came before any
    // fetch.
    QCOMPARE(f.log.sequence(), QStringLiteral("failed"));
    QCOMPARE(f.log.lastArgs(QStringLiteral("failed")).value(0).toInt(), int(Download::SaveError));
    QCOMPARE(f.server.hits("/files/Xav2009.exe"), 0);
    QCOMPARE(readAll(earlier), QByteArray("an earlier package"));
    QCOMPARE(f.appEntries(), QStringList{QStringLiteral("Xav2009.exe")});
}

// The target's place is taken by a folder after the transfer has started, so only the final
// rename can find it.
void tst_SaveSafety::failedRenameIsASaveError()
{
    Fixture f;
    // 200003 bytes in pieces of at most 50000 make five pieces with pauses, so the transfer is
    // still under way when the folder appears.
    TestServer::Stream stream;
    stream.body = packageBytes;
    stream.declaredLength = static_cast<long long>(packageBytes.size());
    stream.pieceSize = 50000;
    stream.pauseMs = 100;
    f.server.serve("/files/Xav2009.exe", stream);

    QVERIFY(startDownload(f.download, f.server.url("/files/Xav2009.exe"), f.appDir(),
                          QStringLiteral("Xav2009.exe")));
    QVERIFY(QTest::qWaitFor([&] { return f.log.count(QStringLiteral("started")) > 0; }, 5000));
    // A folder with something inside now holds the target's name, so the final rename cannot put
    // the file there.
    QVERIFY(QDir().mkpath(f.inApp(QStringLiteral("Xav2009.exe/inside"))));
    QVERIFY(f.waitForEnd());

    QCOMPARE(f.log.sequence(), QStringLiteral("started failed"));
    QCOMPARE(f.log.lastArgs(QStringLiteral("failed")).value(0).toInt(), int(Download::SaveError));
    // The temporary is gone too, so the folder is the only entry.
    QVERIFY(!QFileInfo(f.inApp(QStringLiteral("Xav2009.exe"))).isFile());
    QCOMPARE(f.appEntries(), QStringList{QStringLiteral("Xav2009.exe")}); // the folder alone
}

// A child process (this program, see main()) downloads from a stalling server and is sent
// SIGTERM mid-transfer; it ends as the window program does on that signal.
void tst_SaveSafety::terminationLeavesOnlyTheEarlierPackage()
{
    Fixture f;
    const QByteArray earlier = "an earlier package";
    QVERIFY(writeFile(f.inApp(QStringLiteral("Xav2009.exe")), earlier));
    f.server.serve("/files/Xav2009.exe", TestServer::Stream::stalling(300000, 1000000));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NORVEL_SAVESAFETY_CHILD_URL"), f.server.url("/files/Xav2009.exe"));
    env.insert(QStringLiteral("NORVEL_SAVESAFETY_CHILD_FOLDER"), f.appDir());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    // The child prints "receiving" only after bytes have arrived, so a temporary exists by then.
    QVERIFY2(
        QTest::qWaitFor([&] { return child.readAllStandardOutput().contains("receiving"); }, 10000),
        "the child's download did not get going");
    QVERIFY(child.state() == QProcess::Running);
    const QStringList during = f.appEntries();
    // Sorted by name, the dot-prefixed temporary comes before the earlier package.
    QVERIFY2(during.size() == 2 && during.at(0).startsWith(QStringLiteral(".Xav2009.exe.part-")),
             qPrintable(during.join(QLatin1Char(' '))));
    ::kill(static_cast<pid_t>(child.processId()), SIGTERM);
    // The line above sends SIGTERM to the child.
    QVERIFY(child.waitForFinished(10000));

    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // Exit 0 comes from quit after the signal; 3 or 4 would mean the download ended by itself.
    QCOMPARE(child.exitCode(), 0);
    // The temporary is gone, and the earlier package keeps its bytes.
    QCOMPARE(f.appEntries(), QStringList{QStringLiteral("Xav2009.exe")});
    QCOMPARE(readAll(f.inApp(QStringLiteral("Xav2009.exe"))), earlier);
}

// As a child: downloads NORVEL_SAVESAFETY_CHILD_URL into NORVEL_SAVESAFETY_CHILD_FOLDER through a
// named temporary (as on vfat, SMB and NFS, where a kill would leave one behind), says
// "receiving" once bytes have been written, and ends on SIGTERM the way the program does: the
// event loop returns and the download is destroyed with everything else.
static int childMain(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    NativeFile::allowUnnamedTemporaries(false);
    TerminationSignals termination;
    // The signal only quits the loop, so exec() returns and the download is destroyed, as are the
    // other locals.
    QObject::connect(&termination, &TerminationSignals::received, &app, &QCoreApplication::quit);
    Download download;
    // Writes a line for each progress signal with bytes received, which the parent waits for.
    QObject::connect(&download, &Download::progress, &app, [](qint64 received, qint64) {
        if (received > 0) {
            QFile out;
            if (out.open(stdout, QIODevice::WriteOnly))
                out.write("receiving\n");
        }
    });
    // Exit codes 3 and 4 set ending by itself apart from being stopped by the signal, which gives
    // 0.
    QObject::connect(&download, &Download::failed, &app, [] { QCoreApplication::exit(3); });
    QObject::connect(&download, &Download::completed, &app, [] { QCoreApplication::exit(4); });
    startDownload(download, qEnvironmentVariable("NORVEL_SAVESAFETY_CHILD_URL"),
                  qEnvironmentVariable("NORVEL_SAVESAFETY_CHILD_FOLDER"),
                  QStringLiteral("Xav2009.exe"));
    return app.exec();
}

int main(int argc, char *argv[])
{
    // Checked before any application object is made, since childMain makes its own.
    if (qEnvironmentVariableIsSet("NORVEL_SAVESAFETY_CHILD_URL"))
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    tst_SaveSafety test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_savesafety.moc"
