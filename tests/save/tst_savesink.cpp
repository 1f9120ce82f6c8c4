#include "PackageFolder.h"
#include "SignalLog.h"
#include "save/KeptEntityTag.h"
#include "save/SaveSink.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// What the sink adds to the save it writes through (DurableSave, whose own tests cover writing,
// discarding and a full disk), without a server: what it refuses before anything is fetched,
// and which time the file takes.

namespace {

const QByteArray earlierBytes = "the earlier package";

// A sink for pkg.exe in a fresh folder that holds an earlier pkg.exe.
struct Fixture : PackageFolder
{
    std::unique_ptr<SaveSink> sink;
    SignalLog log;

    Fixture() { make(dir.path(), QStringLiteral("pkg.exe")); }

    void make(const QString &folder, const QString &name)
    {
        sink = std::make_unique<SaveSink>(folder, name);
        log.clear();
        log.watch(sink.get(), &SaveSink::committed, QStringLiteral("committed"));
    }
    bool writeEarlier() const { return writeTarget(earlierBytes); }
    bool write(const QByteArray &bytes) const
    {
        return sink->append(bytes.constData(), bytes.size());
    }
    bool waitForCommitted()
    {
        return QTest::qWaitFor([this] { return log.count(QStringLiteral("committed")) > 0; },
                               15000);
    }
};

} // namespace

class tst_SaveSink : public QObject
{
    Q_OBJECT

private slots:
    void refusedBeforeAnything_data();
    void refusedBeforeAnything();
    void serverTime_data();
    void serverTime();
    void entityTag_data();
    void entityTag();
};

void tst_SaveSink::refusedBeforeAnything_data()
{
    // The folder relative to the fixture's, which holds pkg.exe and a folder "sub"; "-": none.
    QTest::addColumn<QString>("folder");
    // "<self>": the running program, in its own folder; "<linked self>": the same through a
    // link to that folder, made in the fixture's
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cause");

    // The checks come in a fixed order: each row would also fail a later one.
    QTest::newRow("no folder, and a name that leads out")
        << QStringLiteral("-") << QStringLiteral("../pkg.exe")
        << QStringLiteral("no folder to save into");
    QTest::newRow("a name that leads out, into a missing folder")
        << QStringLiteral("missing") << QStringLiteral("../pkg.exe")
        << QStringLiteral("not a name to save under");
    QTest::newRow("the program's own name")
        << QString() << QStringLiteral("norvel-dl") << QStringLiteral("not a name to save under");
    QTest::newRow("the running program under its own name")
        << QString() << QStringLiteral("<self>") << QStringLiteral("the program's own file");
    QTest::newRow("the running program through a linked folder")
        << QString() << QStringLiteral("<linked self>") << QStringLiteral("the program's own file");
    QTest::newRow("a missing folder is not made")
        << QStringLiteral("missing") << QStringLiteral("pkg.exe")
        << QStringLiteral("No such file or directory");
    QTest::newRow("a folder at the name") << QString() << QStringLiteral("sub")
                                          << QStringLiteral("the earlier file cannot be replaced");
}

void tst_SaveSink::refusedBeforeAnything()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, cause);
    Fixture f;
    QVERIFY(f.writeEarlier());
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("sub")));
    QString path = folder == QLatin1String("-") ? QString()
                   : folder.isEmpty()           ? f.dir.path()
                                                : f.dir.filePath(folder);
    if (name == QLatin1String("<self>")) {
        const QFileInfo program(QCoreApplication::applicationFilePath());
        path = program.absolutePath();
        name = program.fileName();
    } else if (name == QLatin1String("<linked self>")) {
#ifdef Q_OS_WIN
        QSKIP("a link to a folder is a junction on Windows, which Wine cannot make");
#else
        // The path names another folder; only the link leads to the program's.
        const QFileInfo program(QCoreApplication::applicationFilePath());
        path = f.dir.filePath(QStringLiteral("linked"));
        QVERIFY(QFile::link(program.absolutePath(), path));
        name = program.fileName();
#endif
    }
    const QStringList before = f.entries();
    f.make(path, name);
    const QStringList programFolder =
        QDir(QCoreApplication::applicationDirPath()).entryList(QDir::AllEntries | QDir::Hidden);

    QVERIFY(!f.sink->prepare());
#ifdef Q_OS_WIN
    // The system's own words (capitalised here) are Windows' there.
    if (cause.front().isUpper())
        cause = f.sink->cause();
#endif
    QVERIFY(!cause.isEmpty());
    QCOMPARE(f.sink->cause(), cause);
    QCOMPARE(f.entries(), before);
    QCOMPARE(f.readTarget(), earlierBytes);
    QCOMPARE(
        QDir(QCoreApplication::applicationDirPath()).entryList(QDir::AllEntries | QDir::Hidden),
        programFolder);
    QVERIFY(!f.sink->append("x", 1));
}

void tst_SaveSink::serverTime_data()
{
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QDateTime>("serverTime");
    QTest::addColumn<bool>("takesIt");

    const QDateTime time(QDate(2026, 11, 3), QTime(9, 30, 0, 125), Qt::UTC);
    QTest::newRow("kept") << true << time << true;
    QTest::newRow("not asked for") << false << time << false;
    QTest::newRow("kept, but the server sent none") << true << QDateTime() << false;
}

void tst_SaveSink::serverTime()
{
    QFETCH(bool, keep);
    QFETCH(QDateTime, serverTime);
    QFETCH(bool, takesIt);
    Fixture f;
    QVERIFY(f.writeEarlier());
    f.sink->setKeepServerTime(keep);
    QVERIFY(f.sink->prepare());
    QVERIFY(f.write("new"));
    const QDateTime writing = QDateTime::currentDateTimeUtc().addSecs(-60);
    f.sink->commit(serverTime, QByteArray());
    QVERIFY(f.waitForCommitted());

    QCOMPARE(f.log.lastArgs(QStringLiteral("committed")), QVariantList{true});
    QCOMPARE(f.readTarget(), QByteArray("new"));
    QCOMPARE(f.sink->target(), QFileInfo(f.target()).absoluteFilePath());
    const QDateTime modified = QFileInfo(f.target()).lastModified().toUTC();
    if (takesIt)
        QCOMPARE(modified, serverTime);
    else
        QVERIFY2(modified > writing, qPrintable(modified.toString(Qt::ISODateWithMs)));
}

// The server's entity tag goes with the file it came with, and with no other: a file changed
// since it was saved, or saved without the server's time, has none to ask by.
void tst_SaveSink::entityTag_data()
{
    QTest::addColumn<bool>("keep");
    QTest::addColumn<bool>("withTime");
    QTest::addColumn<QString>("afterwards"); // done to the saved file: "", "touched", "rewritten"
    QTest::addColumn<QByteArray>("kept");

    const QByteArray tag = R"(W/"5f2a-1c0")";
    QTest::newRow("kept") << true << true << QString() << tag;
    QTest::newRow("not asked for") << false << true << QString() << QByteArray();
    QTest::newRow("the server sent no time") << true << false << QString() << QByteArray();
    QTest::newRow("touched since") << true << true << QStringLiteral("touched") << QByteArray();
    // Written over in place (cp, an editor): the same file, another size.
    QTest::newRow("rewritten in place")
        << true << true << QStringLiteral("rewritten") << QByteArray();
}

void tst_SaveSink::entityTag()
{
    QFETCH(bool, keep);
    QFETCH(bool, withTime);
    QFETCH(QString, afterwards);
    QFETCH(QByteArray, kept);
    Fixture f;
    f.sink->setKeepServerTime(keep);
    QVERIFY(f.sink->prepare());
    QVERIFY(f.write("new"));
    const QDateTime time(QDate(2026, 11, 3), QTime(9, 30, 0, 125), Qt::UTC);
    const QByteArray tag = R"(W/"5f2a-1c0")";
    f.sink->commit(withTime ? time : QDateTime(), tag);
    QVERIFY(f.waitForCommitted());
    QCOMPARE(f.log.lastArgs(QStringLiteral("committed")), QVariantList{true});
    if (keep && withTime && KeptEntityTag(f.target()).isEmpty())
        QSKIP("the test's folder keeps no extended attributes or streams (the file system)");

    QFile saved(f.target());
    if (afterwards == QStringLiteral("touched")) {
        QVERIFY(saved.open(QIODevice::ReadWrite));
        QVERIFY(saved.setFileTime(time.addSecs(1), QFileDevice::FileModificationTime));
    } else if (afterwards == QStringLiteral("rewritten")) {
        QVERIFY(saved.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(saved.write("another") == 7);
        saved.close();
        QVERIFY(saved.open(QIODevice::ReadWrite));
        QVERIFY(saved.setFileTime(time, QFileDevice::FileModificationTime));
    }
    saved.close();
    QCOMPARE(KeptEntityTag(f.target()), kept);
}

QTEST_GUILESS_MAIN(tst_SaveSink)
#include "tst_savesink.moc"
