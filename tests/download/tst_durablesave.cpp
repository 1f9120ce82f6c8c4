#include "HeldFile.h"
#include "OpenFiles.h"
#include "SignalLog.h"
#include "Wine.h"
#include "download/DurableSave.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

QByteArray pattern(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
    return bytes;
}

// A save of one target in a fresh folder, its signal recorded.
struct Fixture
{
    QTemporaryDir dir;
    DurableSave save;
    SignalLog log;

    Fixture() { log.watch(&save, &DurableSave::committed, QStringLiteral("committed")); }

    QString target() const { return dir.filePath(QStringLiteral("pkg.exe")); }

    void writeTarget(const QByteArray &content) const
    {
        QFile file(target());
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write the earlier file");
    }
    QByteArray readTarget() const
    {
        QFile file(target());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Everything in the folder, hidden temporaries included.
    QStringList entries() const
    {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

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
        f.writeTarget("earlier");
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
    f.writeTarget("earlier");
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
}

void tst_DurableSave::discard()
{
    QFETCH(QString, how);
    Fixture f;
    f.writeTarget("earlier");
    auto save = std::make_unique<DurableSave>();
    f.log.watch(save.get(), &DurableSave::committed, QStringLiteral("committed"));
    save->setFlushInterval(32 * 1024);
    QVERIFY(save->open(f.target()));
    const QByteArray content = pattern(256 * 1024, 'z');
    if (how != QLatin1String("open")) {
        for (int offset = 0; offset < content.size(); offset += 8192)
            QVERIFY(save->append(content.constData() + offset, 8192));
    }

    bool tooLate = false;
    if (how == QLatin1String("destroyed")) {
        save.reset();
    } else {
        if (how == QLatin1String("committing"))
            save->commit();
        tooLate = save->discard();
        QVERIFY(save->discard() == tooLate); // a second one changes nothing
    }
    QCOMPARE(f.openFiles(), QStringList()); // the flusher has let go of the file
    QTest::qWait(50);
    QCOMPARE(f.log.events().size(), 0);
    QCOMPARE(f.entries(), QStringList{QStringLiteral("pkg.exe")});
    // Discarding during a commit either stops it before the rename or comes too late and
    // says so; never half of each.
    QCOMPARE(f.readTarget(), tooLate ? content : QByteArray("earlier"));
}

QTEST_GUILESS_MAIN(tst_DurableSave)
#include "tst_durablesave.moc"
