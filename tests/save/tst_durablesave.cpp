#include "HeldFile.h"
#include "OpenFiles.h"
#include "PackageFolder.h"
#include "SignalLog.h"
#include "SmallDisk.h"
#include "Wine.h"
#include "save/DurableSave.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#endif

namespace {

QByteArray pattern(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
    return bytes;
}

// The save's thread as a test sees it: which operations it made, on which threads, and a slow
// disk on demand: while held, its next write (or flush) waits until released.
class SaveThreadProbe
{
public:
    // The hook to give the save; this probe must outlive the save's thread.
    std::function<void(const char *)> hook()
    {
        return [this](const char *operation) { onOperation(operation); };
    }
    // Holds the operations named (e.g. "write", "flush") before they run.
    void hold(const QByteArray &operation)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = operation;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_held.clear();
        }
        m_wake.notify_all();
    }
    int count(const QByteArray &operation) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_counts.value(operation);
    }
    // The threads that wrote, emptied or flushed the file.
    std::set<std::thread::id> threads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

private:
    void onOperation(const char *operation)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_counts[operation] += 1;
        m_threads.insert(std::this_thread::get_id());
        m_wake.wait(lock, [&] { return m_held != operation; });
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    QByteArray m_held;
    QHash<QByteArray, int> m_counts;
    std::set<std::thread::id> m_threads;
};

// The length of the temporary as the disk has it (unnamed ones included), found among the files
// this process holds open in folder; -1 when there is none or on systems without /proc.
[[maybe_unused]] qint64 temporaryLengthIn(const QString &folder)
{
#ifdef Q_OS_LINUX
    const QString prefix = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System)) {
        if (!QFile::symLinkTarget(fds.filePath(fd)).startsWith(prefix))
            continue;
        struct stat st;
        if (::stat(QFile::encodeName(fds.filePath(fd)).constData(), &st) == 0)
            return st.st_size;
    }
#else
    Q_UNUSED(folder);
#endif
    return -1;
}

// A save of one target in a fresh folder, its signals recorded.
struct Fixture : PackageFolder
{
    SaveThreadProbe probe; // before the save: its thread may call it until the save is gone
    DurableSave save;
    SignalLog log;

    Fixture()
    {
        log.watch(&save, &DurableSave::committed, QStringLiteral("committed"));
        log.watch(&save, &DurableSave::writeFailed, QStringLiteral("writeFailed"));
        log.watch(&save, &DurableSave::caughtUp, QStringLiteral("caughtUp"));
        save.setThreadHook(probe.hook());
    }
    // A held write would keep the save's thread, which the save's end waits for.
    ~Fixture() { probe.release(); }

    QStringList openFiles() const { return openFilesIn(dir.path()); }

    bool waitForCommitted()
    {
        return QTest::qWaitFor([this] { return log.count(QStringLiteral("committed")) > 0; },
                               15000);
    }
};

} // namespace

class tst_DurableSave : public QObject
{
    Q_OBJECT

private slots:
    void commit_data();
    void commit();
    void restartWritesFromTheStart();
    void replacesALinkWithoutFollowingIt();
    void commitOverAnEarlierFile_data();
    void commitOverAnEarlierFile();
    void openFails_data();
    void openFails();
    void discard_data();
    void discard();
    void appendsInOrderAcrossRestarts_data();
    void appendsInOrderAcrossRestarts();
    void onlyTheSaveThreadWrites();
    void behindUntilCaughtUp_data();
    void behindUntilCaughtUp();
    void flushesOncePerInterval_data();
    void flushesOncePerInterval();
    void behindPastTwoIntervals_data();
    void behindPastTwoIntervals();
    void fullDisk_data();
    void fullDisk();
};

void tst_DurableSave::commit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("piece");
    QTest::addColumn<bool>("earlier"); // an earlier file with another mode is there
    QTest::addColumn<int>("backgroundFlushes");
    QTest::addColumn<bool>("durable");
    QTest::addColumn<QDateTime>("fileTime"); // given before commit; invalid: none

    const QDateTime none;
    // Milliseconds included, and before 1970, where a remainder can go wrong.
    const QDateTime serverTime(QDate(2026, 12, 12), QTime(8, 0, 0, 250), Qt::UTC);
    const QDateTime oldTime(QDate(1969, 7, 20), QTime(20, 17, 40, 5), Qt::UTC);
    // The flush interval is 64 KiB in every row.
    QTest::newRow("empty") << 0 << 1 << false << 0 << true << none;
    QTest::newRow("less than one interval") << 1000 << 100 << false << 0 << true << none;
    QTest::newRow("several intervals, a remainder")
        << 300 * 1024 << 7000 << false << 4 << true << none;
    QTest::newRow("exactly two intervals") << 128 * 1024 << 64 * 1024 << false << 2 << true << none;
    QTest::newRow("replacing an earlier file") << 200 * 1024 << 10000 << true << 3 << true << none;
    QTest::newRow("not durable: in place without a flush")
        << 200 * 1024 << 10000 << true << 0 << false << none;
    QTest::newRow("a given time, replacing an earlier file")
        << 200 * 1024 << 10000 << true << 3 << true << serverTime;
    QTest::newRow("a given time, not durable") << 1000 << 100 << false << 0 << false << serverTime;
    QTest::newRow("a given time before 1970") << 1000 << 100 << false << 0 << true << oldTime;
}

void tst_DurableSave::commit()
{
    QFETCH(int, size);
    QFETCH(int, piece);
    QFETCH(bool, earlier);
    QFETCH(int, backgroundFlushes);
    QFETCH(bool, durable);
    QFETCH(QDateTime, fileTime);

    Fixture f;
    const QFileDevice::Permissions mode =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    if (earlier) {
        QVERIFY(f.writeTarget("earlier"));
        QVERIFY(QFile::setPermissions(f.target(), mode));
    }
    f.save.setFlushInterval(64 * 1024);
    f.save.setDurable(durable);
    QVERIFY2(f.save.open(f.target()), qPrintable(f.save.errorString()));
    const QByteArray content = pattern(size, 'a');
    for (int offset = 0; offset < size; offset += piece)
        QVERIFY(f.save.append(content.constData() + offset, qMin(piece, size - offset)));
    QCOMPARE(f.save.size(), qint64(size));
    // The earlier file stays until the commit.
    QCOMPARE(f.readTarget(), earlier ? QByteArray("earlier") : QByteArray("<missing>"));

    f.save.setFileTime(fileTime);
    f.save.commit();
    QCOMPARE(f.log.events().size(), 0); // reported later, from the event loop
    QVERIFY(f.waitForCommitted());
    QTest::qWait(20);
    QCOMPARE(f.log.sequence(), QStringLiteral("committed"));
    QCOMPARE(f.log.lastArgs(QStringLiteral("committed")), QVariantList{true});

    QCOMPARE(f.readTarget(), content);
    QCOMPARE(f.entries(), QStringList{QStringLiteral("pkg.exe")});
    QCOMPARE(f.openFiles(), QStringList());
#ifndef Q_OS_WIN // Windows has no such bits: the file gets the folder's access rules
    if (earlier)
        QCOMPARE(QFile::permissions(f.target()) & 0x7077, mode); // owner, group, others
#endif
    QCOMPARE(f.save.fileTimeSet(), fileTime.isValid());
    if (fileTime.isValid())
        QCOMPARE(QFileInfo(f.target()).lastModified().toUTC(), fileTime);
    if (!durable) {
        QCOMPARE(f.save.flushCount(), 0);
        return;
    }
    // The durability contract: the whole file had been flushed when it was renamed into place.
    QCOMPARE(f.save.flushedBeforePlacing(), qint64(size));
    QCOMPARE(f.save.flushedBytes(), qint64(size));
    // Background flushes as the data came (they may merge when the disk is slow), and the
    // final one.
    QVERIFY2(f.save.flushCount() >= 1 && f.save.flushCount() <= backgroundFlushes + 1,
             qPrintable(QString::number(f.save.flushCount())));
}

void tst_DurableSave::restartWritesFromTheStart()
{
    Fixture f;
    f.save.setFlushInterval(16 * 1024);
    QVERIFY(f.save.open(f.target()));
    const QByteArray first = pattern(100 * 1024, 'x');
    QVERIFY(f.save.append(first.constData(), first.size()));
    QVERIFY(f.save.restart());
    QCOMPARE(f.save.size(), qint64(0));
    const QByteArray second = pattern(20 * 1024, 'q');
    QVERIFY(f.save.append(second.constData(), second.size()));
    f.save.commit();
    QVERIFY(f.waitForCommitted());

    QCOMPARE(f.log.lastArgs(QStringLiteral("committed")), QVariantList{true});
    QCOMPARE(f.readTarget(), second);
    QCOMPARE(f.save.flushedBeforePlacing(), qint64(second.size()));
}

void tst_DurableSave::replacesALinkWithoutFollowingIt()
{
#ifdef Q_OS_WIN
    QSKIP("needs symbolic links, which Windows gives only to some users");
#endif
    Fixture f;
    const QString victim = f.dir.filePath(QStringLiteral("victim"));
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("victim");
    }
    QVERIFY(QFile::link(victim, f.target()));

    QVERIFY(f.save.open(f.target()));
    QVERIFY(f.save.append("new", 3));
    f.save.commit();
    QVERIFY(f.waitForCommitted());

    QVERIFY(!QFileInfo(f.target()).isSymLink());
    QCOMPARE(f.readTarget(), QByteArray("new"));
    QFile file(victim);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("victim"));
}

namespace {

enum class Earlier
{
    ReadOnly,          // no write permission; on Windows the read-only attribute
    HeldOpen,          // open elsewhere; on Windows without sharing delete
    HeldSharingDelete, // open elsewhere, sharing delete (Windows)
};

} // namespace

void tst_DurableSave::commitOverAnEarlierFile_data()
{
    QTest::addColumn<Earlier>("earlier");
    QTest::addColumn<bool>("placed");
#ifdef Q_OS_WIN
    // MoveFileExW refuses to replace these: a file open elsewhere even when it shares delete.
    QTest::newRow("read-only") << Earlier::ReadOnly << false;
    QTest::newRow("open elsewhere without delete sharing") << Earlier::HeldOpen << false;
    QTest::newRow("open elsewhere, sharing delete") << Earlier::HeldSharingDelete << false;
#else
    // rename() asks only the folder.
    QTest::newRow("read-only") << Earlier::ReadOnly << true;
    QTest::newRow("open elsewhere") << Earlier::HeldOpen << true;
#endif
}

// The commit either puts the whole new file in place of the earlier one, or fails, leaving the
// earlier file as it was and no temporary behind.
void tst_DurableSave::commitOverAnEarlierFile()
{
    QFETCH(Earlier, earlier);
    QFETCH(bool, placed);
    if (earlier == Earlier::ReadOnly && runningUnderWine())
        QSKIP("Wine's MoveFileExW replaces a read-only file, which Windows refuses to");

    Fixture f;
    QVERIFY(f.writeTarget("earlier"));
    const QFileDevice::Permissions readOnly =
        QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    std::unique_ptr<HeldFile> held;
    if (earlier == Earlier::ReadOnly)
        QVERIFY(QFile::setPermissions(f.target(), readOnly));
    else
        held = std::make_unique<HeldFile>(f.target(), earlier == Earlier::HeldSharingDelete);
    QVERIFY(!held || held->isOpen());

    f.save.setFlushInterval(64 * 1024);
    QVERIFY2(f.save.open(f.target()), qPrintable(f.save.errorString()));
    const QByteArray content = pattern(200 * 1024, 'n');
    QVERIFY(f.save.append(content.constData(), content.size()));
    f.save.commit();
    QVERIFY(f.waitForCommitted());
    held.reset();
    const QByteArray got = f.readTarget();
    QFile::setPermissions(f.target(), readOnly | QFileDevice::WriteOwner); // for the clean-up

    QCOMPARE(f.log.lastArgs(QStringLiteral("committed")), QVariantList{placed});
    QCOMPARE(f.save.errorString().isEmpty(), placed);
    QCOMPARE(got, placed ? content : QByteArray("earlier"));
    QCOMPARE(f.entries(), QStringList{QStringLiteral("pkg.exe")});
    QCOMPARE(f.openFiles(), QStringList());
}

void tst_DurableSave::openFails_data()
{
    QTest::addColumn<QString>("where"); // relative to the fixture's folder
    QTest::newRow("missing folder") << QStringLiteral("missing/pkg.exe");
    QTest::newRow("folder is a file") << QStringLiteral("plain/pkg.exe");
}

void tst_DurableSave::openFails()
{
    QFETCH(QString, where);
    Fixture f;
    {
        QFile plain(f.dir.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    QVERIFY(!f.save.open(f.dir.filePath(where)));
    QVERIFY(!f.save.errorString().isEmpty());
    QVERIFY(!f.save.append("x", 1));
    f.save.commit();
    QTest::qWait(20);
    QCOMPARE(f.log.events().size(), 0);
    QCOMPARE(f.entries(), QStringList{QStringLiteral("plain")});
}

void tst_DurableSave::discard_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("right after open") << QStringLiteral("open");
    QTest::newRow("after background flushes") << QStringLiteral("written");
    QTest::newRow("during the commit") << QStringLiteral("committing");
    QTest::newRow("destroyed mid-write") << QStringLiteral("destroyed");
    QTest::newRow("blocks waiting for a slow disk") << QStringLiteral("waiting");
    QTest::newRow("destroyed with blocks waiting") << QStringLiteral("destroyed waiting");
    QTest::newRow("emptying waiting") << QStringLiteral("restarted");
    QTest::newRow("never opened") << QStringLiteral("never opened");
    QTest::newRow("written again during the commit") << QStringLiteral("restarted committing");
    QTest::newRow("in place") << QStringLiteral("committed");
}

void tst_DurableSave::discard()
{
    QFETCH(QString, how);
    Fixture f;
    QVERIFY(f.writeTarget("earlier"));
    auto save = std::make_unique<DurableSave>();
    f.log.watch(save.get(), &DurableSave::committed, QStringLiteral("committed"));
    f.log.watch(save.get(), &DurableSave::writeFailed, QStringLiteral("writeFailed"));
    f.log.watch(save.get(), &DurableSave::caughtUp, QStringLiteral("caughtUp"));
    save->setThreadHook(f.probe.hook());
    save->setFlushInterval(32 * 1024);
    const bool opened = how != QLatin1String("never opened");
    if (opened)
        QVERIFY(save->open(f.target()));
    const bool waiting =
        how.endsWith(QLatin1String("waiting")) || how == QLatin1String("restarted");
    // Written, started again and written anew, then put in place (or on the way there).
    const bool writtenAgain =
        how == QLatin1String("restarted committing") || how == QLatin1String("committed");
    if (waiting)
        f.probe.hold("write");
    const QByteArray content = pattern(waiting ? 2 * 1024 * 1024 : 256 * 1024, 'z');
    if (opened && how != QLatin1String("open")) {
        for (int offset = 0; offset < content.size(); offset += 8192)
            QVERIFY(save->append(content.constData() + offset, 8192));
    }
    if (how == QLatin1String("restarted"))
        QVERIFY(save->restart());
    if (waiting) {
        save->isBehind(); // asked, so that a caughtUp() would be due
        // The save's thread is let go but may still be writing when the discard comes.
        f.probe.release();
    }
    const QByteArray second(40 * 1024, 'b');
    if (writtenAgain) {
        QVERIFY(save->restart());
        QCOMPARE(save->size(), qint64(0));
        QVERIFY(save->append(second.constData(), second.size()));
    }
    if (how.endsWith(QLatin1String("committing")) || how == QLatin1String("committed"))
        save->commit();
    if (how == QLatin1String("committed")) {
        QVERIFY(f.waitForCommitted());
        QCOMPARE(f.log.lastArgs(QStringLiteral("committed")), QVariantList{true});
    }

    bool tooLate = false;
    if (how.startsWith(QLatin1String("destroyed"))) {
        save.reset();
    } else {
        tooLate = save->discard();
        QVERIFY(save->discard() == tooLate); // a second one changes nothing
    }
    // Only while the file is put in place may a discard come after the rename.
    if (!how.endsWith(QLatin1String("committing")))
        QCOMPARE(tooLate, how == QLatin1String("committed"));
    QCOMPARE(f.openFiles(), QStringList()); // the flusher has let go of the file
    QTest::qWait(50);
    // Nothing after the discard: only the commit that came before it, when it did.
    const bool committed = how == QLatin1String("committed");
    QCOMPARE(f.log.events().size(), committed ? 1 : 0);
    QCOMPARE(f.log.sequence(), committed ? QStringLiteral("committed") : QString());
    QCOMPARE(f.entries(), QStringList{QStringLiteral("pkg.exe")});
    // Discarding during a commit either stops it before the rename or comes too late and
    // says so; never half of each.
    const QByteArray placed = writtenAgain ? second : content;
    QCOMPARE(f.readTarget(), tooLate ? placed : QByteArray("earlier"));
}

// Bytes appended in pieces of any size reach the file in order, and a restart leaves only what
// was appended after it, whether the bytes before were written already or still waited.
void tst_DurableSave::appendsInOrderAcrossRestarts_data()
{
    QTest::addColumn<int>("piece");
    QTest::addColumn<QList<int>>("parts"); // bytes appended before each restart, then the last
    QTest::addColumn<bool>("held");        // the save's thread held until the last part
    QTest::addColumn<bool>("durable");

    const int kib = 1024;
    QTest::newRow("16 KiB pieces, no restart")
        << 16 * kib << QList<int>{3 * 1024 * kib} << false << true;
    QTest::newRow("odd pieces across blocks, restart mid-block")
        << 7777 << QList<int>{700 * kib + 13, 900 * kib + 5} << false << true;
    QTest::newRow("restart after whole blocks were written")
        << 16 * kib << QList<int>{1024 * kib, 300 * kib} << false << true;
    QTest::newRow("restart while the blocks before still wait")
        << 16 * kib << QList<int>{2 * 1024 * kib, 100 * kib} << true << true;
    QTest::newRow("restart before any byte")
        << 16 * kib << QList<int>{0, 50 * kib} << false << true;
    QTest::newRow("two restarts, the last part empty")
        << 5000 << QList<int>{400 * kib, 600 * kib, 0} << false << true;
    QTest::newRow("pieces larger than a block")
        << 1100 * kib << QList<int>{3 * 1100 * kib, 2 * 1100 * kib} << false << true;
    QTest::newRow("not durable, restart while held")
        << 16 * kib << QList<int>{1024 * kib, 500 * kib + 1} << true << false;
}

void tst_DurableSave::appendsInOrderAcrossRestarts()
{
    QFETCH(int, piece);
    QFETCH(QList<int>, parts);
    QFETCH(bool, held);
    QFETCH(bool, durable);

    Fixture f;
    QVERIFY(f.writeTarget("earlier"));
    f.save.setFlushInterval(256 * 1024);
    f.save.setDurable(durable);
    QVERIFY(f.save.open(f.target()));
    if (held)
        f.probe.hold("write");
    QByteArray last;
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            QVERIFY(f.save.restart());
            QCOMPARE(f.save.size(), qint64(0));
            if (i == parts.size() - 1)
                f.probe.release();
        }
        last = pattern(parts.at(i), char('a' + i));
        for (int offset = 0; offset < last.size(); offset += piece)
            QVERIFY(f.save.append(last.constData() + offset, qMin(piece, last.size() - offset)));
        QCOMPARE(f.save.size(), qint64(last.size()));
    }
    f.probe.release();
    f.save.commit();
    QVERIFY(f.waitForCommitted());

    QCOMPARE(f.log.sequence(), QStringLiteral("committed"));
    QCOMPARE(f.log.lastArgs(QStringLiteral("committed")), QVariantList{true});
    const QByteArray got = f.readTarget();
    QCOMPARE(got.size(), last.size());
    QVERIFY(got == last);
    QCOMPARE(f.entries(), QStringList{QStringLiteral("pkg.exe")});
    if (durable)
        QCOMPARE(f.save.flushedBeforePlacing(), qint64(last.size()));
}

// The caller's thread never writes the file: while the save's thread is held the file on the disk
// stays empty whatever is appended, and every write comes from one other thread, a block of many
// appends at a time.
void tst_DurableSave::onlyTheSaveThreadWrites()
{
    Fixture f;
    QVERIFY(f.save.open(f.target()));
    f.probe.hold("write");
    const QByteArray content = pattern(4 * 1024 * 1024 + 100, 'w');
    const int piece = 16 * 1024; // as curl hands them
    for (int offset = 0; offset < content.size(); offset += piece)
        QVERIFY(f.save.append(content.constData() + offset, qMin(piece, content.size() - offset)));
#ifdef Q_OS_LINUX
    QCOMPARE(temporaryLengthIn(f.dir.path()), qint64(0));
#endif
    f.probe.release();
    f.save.commit();
    QVERIFY(f.waitForCommitted());
    QCOMPARE(f.log.lastArgs(QStringLiteral("committed")), QVariantList{true});
    QVERIFY(f.readTarget() == content);

    const std::set<std::thread::id> threads = f.probe.threads();
    QCOMPARE(threads.size(), std::size_t(1));
    QVERIFY(*threads.begin() != std::this_thread::get_id());
    // Gathered into blocks: 257 appends, 17 writes.
    const int blocks =
        int((content.size() + DurableSave::BlockBytes - 1) / DurableSave::BlockBytes);
    QCOMPARE(f.probe.count("write"), blocks);
}

// A save that lags says so while it lags, and says once, from the event loop, when the caller may
// go on; never to a caller that did not ask.
void tst_DurableSave::behindUntilCaughtUp_data()
{
    QTest::addColumn<QByteArray>("held"); // the operation the slow disk holds
    QTest::addColumn<bool>("durable");
    QTest::addColumn<qint64>("interval"); // of the flushes: behind past twice that unflushed
    QTest::addColumn<bool>("asked");      // isBehind() called while behind
    QTest::addColumn<int>("bytes");       // appended while held

    const int mib = 1024 * 1024;
    const qint64 large = DurableSave::DefaultFlushInterval;
    // Held writes find the memory's bound, held flushes the disk's.
    QTest::newRow("writes held: memory full")
        << QByteArray("write") << false << large << true << 9 * mib;
    QTest::newRow("writes held, durable")
        << QByteArray("write") << true << large << true << 9 * mib;
    QTest::newRow("writes held, never asked")
        << QByteArray("write") << false << large << false << 9 * mib;
    QTest::newRow("flushes held: disk behind")
        << QByteArray("flush") << true << qint64(256 * 1024) << true << 2 * mib;
    QTest::newRow("flushes held, never asked")
        << QByteArray("flush") << true << qint64(256 * 1024) << false << 2 * mib;
    // The block being filled is itself more than the bound: it must reach the disk too.
    QTest::newRow("flushes held, the last block over the bound")
        << QByteArray("flush") << true << qint64(64 * 1024) << true << 2 * mib + 200 * 1024;
}

void tst_DurableSave::behindUntilCaughtUp()
{
    QFETCH(QByteArray, held);
    QFETCH(bool, durable);
    QFETCH(qint64, interval);
    QFETCH(bool, asked);
    QFETCH(int, bytes);

    Fixture f;
    f.save.setDurable(durable);
    f.save.setFlushInterval(interval);
    QVERIFY(f.save.open(f.target()));
    QVERIFY(!f.save.isBehind());
    f.probe.hold(held);
    const QByteArray content = pattern(bytes, 'b');
    const int piece = 16 * 1024;
    // Ahead of a held disk by less than the bounds: not behind yet.
    const qint64 under = held == "write" ? DurableSave::MaxQueuedBytes / 2 : interval;
    int offset = 0;
    for (; offset < under; offset += piece)
        QVERIFY(f.save.append(content.constData() + offset, piece));
    if (asked)
        QVERIFY(!f.save.isBehind());
    for (; offset < content.size(); offset += piece)
        QVERIFY(f.save.append(content.constData() + offset, qMin(piece, content.size() - offset)));
    if (asked) {
        QVERIFY(f.save.isBehind());
        QVERIFY(f.save.isBehind()); // asked twice: still one caughtUp()
    }
    QTest::qWait(20);
    QCOMPARE(f.log.count(QStringLiteral("caughtUp")), 0); // not while held

    f.probe.release();
    if (asked) {
        QVERIFY(
            QTest::qWaitFor([&] { return f.log.count(QStringLiteral("caughtUp")) > 0; }, 15000));
        QVERIFY(!f.save.isBehind());
        QVERIFY(f.save.unflushedBytes() <= interval);
    } else {
        // Asking while still behind would ask for a caughtUp(): wait until it cannot be.
        const int blocks = bytes / int(DurableSave::BlockBytes);
        QVERIFY(QTest::qWaitFor(
            [&] { return f.probe.count("write") == blocks && f.save.unflushedBytes() <= interval; },
            15000));
        QVERIFY(!f.save.isBehind());
    }
    QTest::qWait(20);
    QCOMPARE(f.log.count(QStringLiteral("caughtUp")), asked ? 1 : 0);

    f.save.commit();
    QVERIFY(f.waitForCommitted());
    QCOMPARE(f.log.lastArgs(QStringLiteral("committed")), QVariantList{true});
    QVERIFY(f.readTarget() == content);
}

// The background flushes come once per interval of written bytes, however the appends fall,
// not after every block once the first interval has passed: each flush waits for the disk.
void tst_DurableSave::flushesOncePerInterval_data()
{
    QTest::addColumn<int>("piece"); // bytes per append

    QTest::newRow("whole blocks") << int(DurableSave::BlockBytes);
    QTest::newRow("16 KiB pieces, as curl hands them") << 16 * 1024;
    QTest::newRow("pieces across blocks") << 100000;
}

void tst_DurableSave::flushesOncePerInterval()
{
    QFETCH(int, piece);

    Fixture f;
    const int mib = 1024 * 1024;
    f.save.setFlushInterval(mib);
    QVERIFY(f.save.open(f.target()));
    const QByteArray content = pattern(8 * mib, 'i');
    for (int offset = 0; offset < content.size(); offset += piece)
        QVERIFY(f.save.append(content.constData() + offset, qMin(piece, content.size() - offset)));
    f.save.commit();
    QVERIFY(f.waitForCommitted());
    QCOMPARE(f.log.lastArgs(QStringLiteral("committed")), QVariantList{true});
    QVERIFY(f.readTarget() == content);
    // Seven background flushes and the last one; fewer when some merged on a slow disk.
    QVERIFY2(f.save.flushCount() >= 1 && f.save.flushCount() <= 9,
             qPrintable(QString::number(f.save.flushCount())));
    QCOMPARE(f.probe.count("flush"), f.save.flushCount());
}

// The disk's bound at its edge: a save whose flushes are held is behind once more than two
// intervals of the appended bytes are not on the disk, and not before.
void tst_DurableSave::behindPastTwoIntervals_data()
{
    QTest::addColumn<int>("appended");
    QTest::addColumn<bool>("behind");

    const int interval = 1024 * 1024;
    QTest::newRow("one interval") << interval << false;
    QTest::newRow("two intervals") << 2 * interval << false;
    QTest::newRow("two intervals and a byte") << 2 * interval + 1 << true;
    QTest::newRow("three intervals") << 3 * interval << true;
}

void tst_DurableSave::behindPastTwoIntervals()
{
    QFETCH(int, appended);
    QFETCH(bool, behind);

    Fixture f;
    f.save.setFlushInterval(1024 * 1024);
    QVERIFY(f.save.open(f.target()));
    f.probe.hold("flush");
    const QByteArray content = pattern(appended, 'e');
    const int piece = 16 * 1024;
    for (int offset = 0; offset < appended; offset += piece)
        QVERIFY(f.save.append(content.constData() + offset, qMin(piece, appended - offset)));
    // Well under the memory's bound: only the disk's can say so.
    QVERIFY(appended < DurableSave::MaxQueuedBytes / 2);
    QCOMPARE(f.save.isBehind(), behind);
}

// A disk that fills up mid-save: said once, with the system's reason, and the file never put in
// place; the earlier one stays and no temporary is left.
void tst_DurableSave::fullDisk_data()
{
    QTest::addColumn<bool>("durable");
    QTest::addColumn<bool>("waitForFailure"); // before commit(): else committed() alone says it
    QTest::addColumn<QString>("end");         // "commit" or "discard"

    QTest::newRow("seen while appending") << true << true << QStringLiteral("commit");
    QTest::newRow("seen while appending, not durable") << false << true << QStringLiteral("commit");
    QTest::newRow("committed before it was seen") << true << false << QStringLiteral("commit");
    QTest::newRow("discarded after it was seen") << true << true << QStringLiteral("discard");
}

void tst_DurableSave::fullDisk()
{
    QFETCH(bool, durable);
    QFETCH(bool, waitForFailure);
    QFETCH(QString, end);
    const bool commit = end == QLatin1String("commit");

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("small"));
    SmallDisk disk(folder, QStringLiteral("512k"));
    if (!disk.mounted())
        QSKIP(disk.skipReason().constData());
    const QString target = folder + QStringLiteral("/pkg.exe");
    {
        QFile earlier(target);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    // Declared after the disk: gone, with its handle, before the disk is unmounted.
    SaveThreadProbe probe;
    DurableSave save;
    save.setThreadHook(probe.hook());
    SignalLog log;
    log.watch(&save, &DurableSave::committed, QStringLiteral("committed"));
    log.watch(&save, &DurableSave::writeFailed, QStringLiteral("writeFailed"));
    save.setDurable(durable);
    save.setFlushInterval(64 * 1024);
    QVERIFY(save.open(target));
    // Every append is taken before the first write can fail.
    probe.hold("write");
    const QByteArray content = pattern(2 * 1024 * 1024, 'f');
    for (int offset = 0; offset < content.size(); offset += 16 * 1024)
        QVERIFY(save.append(content.constData() + offset, 16 * 1024));
    probe.release();
    const QString noSpace = qt_error_string(ENOSPC);

    if (waitForFailure) {
        QVERIFY(
            QTest::qWaitFor([&] { return log.count(QStringLiteral("writeFailed")) > 0; }, 15000));
        QCOMPARE(save.errorString(), noSpace);
        QVERIFY(!save.append("x", 1));
        QVERIFY(!save.restart());
        QVERIFY(!save.isBehind()); // a caller waiting for caughtUp() would wait for ever
    }
    if (commit) {
        save.commit();
        QVERIFY(QTest::qWaitFor([&] { return log.count(QStringLiteral("committed")) > 0; }, 15000));
    } else {
        QVERIFY(!save.discard());
    }
    QTest::qWait(20);

    const QString failed = waitForFailure ? QStringLiteral("writeFailed") : QString();
    QCOMPARE(log.sequence(), commit ? (failed + QStringLiteral(" committed")).trimmed() : failed);
    QCOMPARE(log.count(QStringLiteral("writeFailed")), waitForFailure ? 1 : 0);
    if (commit)
        QCOMPARE(log.lastArgs(QStringLiteral("committed")), QVariantList{false});
    QCOMPARE(save.errorString(), noSpace);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("pkg.exe")});
    QFile earlier(target);
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("earlier"));
    earlier.close();
    QCOMPARE(openFilesIn(folder), QStringList());
}

QTEST_GUILESS_MAIN(tst_DurableSave)
#include "tst_durablesave.moc"
