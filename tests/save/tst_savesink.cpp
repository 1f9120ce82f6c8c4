#include "OpenFiles.h"
#include "SignalLog.h"
#include "SmallDisk.h"
#include "save/SaveSink.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <memory>

// The save side alone, without a server: what it refuses before anything is fetched, what a
// discard leaves in each state, and which time the file takes.

namespace {

const QByteArray earlierBytes = "the earlier package";

// A sink for pkg.exe in a fresh folder that holds an earlier pkg.exe.
struct Fixture
{
    QTemporaryDir dir;
    std::unique_ptr<SaveSink> sink;
    SignalLog log;

    Fixture() { make(dir.path(), QStringLiteral("pkg.exe")); }

    void make(const QString &folder, const QString &name)
    {
        sink = std::make_unique<SaveSink>(folder, name);
        log.clear();
        log.watch(sink.get(), &SaveSink::committed, QStringLiteral("committed"));
    }
    QString target() const { return dir.filePath(QStringLiteral("pkg.exe")); }
    bool writeEarlier() const
    {
        QFile file(target());
        return file.open(QIODevice::WriteOnly) && file.write(earlierBytes) == earlierBytes.size();
    }
    QByteArray readTarget() const
    {
        QFile file(target());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QStringList entries() const
    {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    QStringList openFiles() const { return openFilesIn(dir.path()); }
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
    void discardInEachState_data();
    void discardInEachState();
    void serverTime_data();
    void serverTime();
    void fullDisk_data();
    void fullDisk();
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

// Whatever state the save is in, a discard (or the sink's end) leaves no temporary and the
// earlier file as it was, unless it came after the file was in place and says so.
void tst_SaveSink::discardInEachState_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("never prepared") << QStringLiteral("made");
    QTest::newRow("prepared") << QStringLiteral("prepared");
    QTest::newRow("written") << QStringLiteral("written");
    QTest::newRow("started again") << QStringLiteral("restarted");
    QTest::newRow("putting in place") << QStringLiteral("committing");
    QTest::newRow("in place") << QStringLiteral("committed");
    QTest::newRow("destroyed mid-write") << QStringLiteral("destroyed");
}

void tst_SaveSink::discardInEachState()
{
    QFETCH(QString, state);
    Fixture f;
    QVERIFY(f.writeEarlier());
    const QByteArray first(300 * 1024, 'a');
    const QByteArray second(40 * 1024, 'b');

    if (state != QLatin1String("made"))
        QVERIFY2(f.sink->prepare(), qPrintable(f.sink->cause()));
    if (state != QLatin1String("made") && state != QLatin1String("prepared"))
        QVERIFY(f.write(first));
    const bool restarted = state == QLatin1String("restarted") ||
                           state == QLatin1String("committing") ||
                           state == QLatin1String("committed");
    if (restarted) {
        QVERIFY(f.sink->restart());
        QCOMPARE(f.sink->size(), qint64(0));
        QVERIFY(f.write(second));
    }
    if (state == QLatin1String("committing") || state == QLatin1String("committed"))
        f.sink->commit(QDateTime());
    if (state == QLatin1String("committed")) {
        QVERIFY(f.waitForCommitted());
        QCOMPARE(f.log.lastArgs(QStringLiteral("committed")), QVariantList{true});
    }

    bool tooLate = false;
    if (state == QLatin1String("destroyed")) {
        f.sink.reset();
    } else {
        tooLate = f.sink->discard();
        QCOMPARE(f.sink->discard(), tooLate); // a second one changes nothing
    }
    // While the file is put in place a discard may come before the rename or after it.
    if (state != QLatin1String("committing"))
        QCOMPARE(tooLate, state == QLatin1String("committed"));
    QCOMPARE(f.openFiles(), QStringList()); // nothing of the folder held open
    const int committedBefore = f.log.count(QStringLiteral("committed"));
    QTest::qWait(50);
    QCOMPARE(f.log.count(QStringLiteral("committed")), committedBefore); // nothing after it
    QCOMPARE(f.entries(), QStringList{QStringLiteral("pkg.exe")});
    QCOMPARE(f.readTarget(), tooLate ? second : earlierBytes);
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
    f.sink->commit(serverTime);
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

// A disk that fills up under the transfer: the sink says so once, from the event loop, with the
// system's reason for the transfer to report, and ends without a file or a temporary.
void tst_SaveSink::fullDisk_data()
{
    QTest::addColumn<bool>("durable");
    QTest::addColumn<QString>("end"); // "commit" or "discard", after the failure was raised
    QTest::newRow("committed after the failure") << true << QStringLiteral("commit");
    QTest::newRow("not durable, committed after it") << false << QStringLiteral("commit");
    QTest::newRow("discarded after the failure") << true << QStringLiteral("discard");
}

void tst_SaveSink::fullDisk()
{
    QFETCH(bool, durable);
    QFETCH(QString, end);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("small"));
    SmallDisk disk(folder, QStringLiteral("256k"));
    if (!disk.mounted())
        QSKIP(disk.skipReason().constData());
    {
        QFile earlier(folder + QStringLiteral("/pkg.exe"));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write(earlierBytes);
    }
    // Made after the disk: gone, with its handle, before the disk is unmounted.
    SaveSink sink(folder, QStringLiteral("pkg.exe"));
    SignalLog log;
    log.watch(&sink, &SaveSink::committed, QStringLiteral("committed"));
    log.watch(&sink, &SaveSink::writeFailed, QStringLiteral("writeFailed"));
    sink.setDurable(durable);
    QVERIFY2(sink.prepare(), qPrintable(sink.cause()));
    const QByteArray piece(16 * 1024, 'p');
    // The save's thread may find the disk full while the appends still come: they then fail.
    int taken = 0;
    while (taken < 128 && sink.append(piece.constData(), piece.size()))
        ++taken;
    QVERIFY(QTest::qWaitFor([&] { return log.count(QStringLiteral("writeFailed")) > 0; }, 15000));
    const QString noSpace = qt_error_string(ENOSPC);
    QCOMPARE(sink.cause(), noSpace);
    QVERIFY(!sink.append(piece.constData(), piece.size()));

    if (end == QLatin1String("commit")) {
        sink.commit(QDateTime());
        QVERIFY(QTest::qWaitFor([&] { return log.count(QStringLiteral("committed")) > 0; }, 15000));
        QCOMPARE(log.lastArgs(QStringLiteral("committed")), QVariantList{false});
    } else {
        QVERIFY(!sink.discard());
    }
    QTest::qWait(20);
    QCOMPARE(log.sequence(), end == QLatin1String("commit")
                                 ? QStringLiteral("writeFailed committed")
                                 : QStringLiteral("writeFailed"));
    QCOMPARE(log.count(QStringLiteral("writeFailed")), 1);
    QCOMPARE(sink.cause(), noSpace);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("pkg.exe")});
    QFile earlier(folder + QStringLiteral("/pkg.exe"));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), earlierBytes);
    earlier.close();
    QCOMPARE(openFilesIn(folder), QStringList());
}

QTEST_GUILESS_MAIN(tst_SaveSink)
#include "tst_savesink.moc"
