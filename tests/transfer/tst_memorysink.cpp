/*
 * Tests a download sink that keeps the body in memory, capped at the byte bound given to its
 * constructor. Each test calls prepare, then append, then commit or discard, and checks size,
 * cause, body and the signals. Once an append is refused, every later append and restart fails
 * too. The committed signal must arrive only after control returns to the event loop, and a
 * discarded sink raises nothing. The last test hands the sink to a Download fed by a TestServer
 * and reads the body in the completed handler, before the download lets the sink go.
 */
#include "SignalLog.h"
#include "TestServer.h"
#include "transfer/Download.h"
#include "transfer/MemorySink.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <memory>

// The body kept in memory: its bound, its restart, and its end raised from the event loop, on
// its own and under a real download.
class tst_MemorySink : public QObject
{
    Q_OBJECT

private slots:
    void appendsUpToTheBound_data();
    void appendsUpToTheBound();
    void restartDropsWhatCameBefore();
    void commitRaisesCommittedFromTheEventLoop();
    void discardBeforeAndAfterCommit_data();
    void discardBeforeAndAfterCommit();
    void underADownload_data();
    void underADownload();
};

void tst_MemorySink::appendsUpToTheBound_data()
{
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<QList<int>>("pieces"); // sizes, appended in order
    QTest::addColumn<int>("taken");         // pieces taken before the first refusal
    QTest::newRow("well within") << qint64(100) << QList<int>{10, 20, 30} << 3;
    QTest::newRow("exactly the bound") << qint64(60) << QList<int>{10, 20, 30} << 3;
    // With bound 59, pieces of 10 and 20 total 30 and fit, but adding 30 makes 60, which is over
    // 59, so two are taken; the 60 row shows the bound itself is allowed.
    QTest::newRow("one byte past") << qint64(59) << QList<int>{10, 20, 30} << 2;
    QTest::newRow("first piece past") << qint64(5) << QList<int>{10} << 0;
    QTest::newRow("nothing allowed") << qint64(0) << QList<int>{1} << 0;
}

void tst_MemorySink::appendsUpToTheBound()
{
    QFETCH(qint64, bound);
    QFETCH(QList<int>, pieces);
    QFETCH(int, taken);

    MemorySink sink(bound);
    QVERIFY(sink.prepare());
    QByteArray expected;
    int accepted = 0;
    for (int i = 0; i < pieces.size(); ++i) {
        // Each piece is filled with its own letter, 'a', 'b', 'c', so a lost or repeated piece
        // changes the body compared at the end.
        const QByteArray piece(pieces.at(i), char('a' + i));
        if (!sink.append(piece.constData(), piece.size()))
            break;
        expected += piece;
        ++accepted;
    }
    QCOMPARE(accepted, taken);
    QCOMPARE(sink.size(), qint64(expected.size()));
    if (taken < pieces.size()) {
        QCOMPARE(sink.cause(), QStringLiteral("more than %1 bytes").arg(bound));
        // Refused for good: nothing more is taken, even what would fit.
        QVERIFY(!sink.append("z", 1));
        QVERIFY(!sink.restart());
    } else {
        QVERIFY(sink.cause().isEmpty());
    }
    // The spy exists before commit() is called; wait() runs the event loop until the signal is
    // delivered.
    QSignalSpy committed(&sink, &DownloadSink::committed);
    sink.commit(QDateTime(), QByteArray());
    QVERIFY(committed.wait(1000));
    QCOMPARE(sink.body(), expected);
}

void tst_MemorySink::restartDropsWhatCameBefore()
{
    // Ten bytes fill the bound exactly, so the second ten bytes fit only if restart() resets the
    // count.
    MemorySink sink(10);
    QVERIFY(sink.prepare());
    QVERIFY(sink.append("0123456789", 10));
    QVERIFY(sink.restart());
    QCOMPARE(sink.size(), qint64(0));
    // The bound counts from the restart: the whole of it is available again.
    QVERIFY(sink.append("abcdefghij", 10));
    sink.commit(QDateTime(), QByteArray());
    QCOMPARE(sink.body(), QByteArray("abcdefghij"));
}

void tst_MemorySink::commitRaisesCommittedFromTheEventLoop()
{
    MemorySink sink(100);
    QVERIFY(sink.prepare());
    QVERIFY(sink.append("page", 4));
    SignalLog log;
    log.watch(&sink, &DownloadSink::committed, QStringLiteral("committed"));
    log.watch(&sink, &DownloadSink::writeFailed, QStringLiteral("writeFailed"));
    sink.commit(QDateTime(), QByteArray());
    QCOMPARE(log.count(QStringLiteral("committed")), 0); // not from inside commit()
    QVERIFY(QTest::qWaitFor([&] { return !log.events().isEmpty(); }, 1000));
    // The extra 20 ms lets a second or stray signal, such as writeFailed, reach the log before the
    // sequence is compared.
    QTest::qWait(20);
    QCOMPARE(log.sequence(), QStringLiteral("committed"));
    QCOMPARE(log.lastArgs(QStringLiteral("committed")), QVariantList{true});
    QCOMPARE(sink.body(), QByteArray("page"));
    QVERIFY(sink.target().isEmpty()); // no file anywhere
}

void tst_MemorySink::discardBeforeAndAfterCommit_data()
{
    QTest::addColumn<bool>("commitFirst");
    QTest::addColumn<bool>("tooLate");    // what discard() returns
    QTest::addColumn<QByteArray>("body"); // what body() gives afterwards
    QTest::newRow("before commit: dropped") << false << false << QByteArray();
    QTest::newRow("after commit: too late, kept") << true << true << QByteArray("page");
}

void tst_MemorySink::discardBeforeAndAfterCommit()
{
    QFETCH(bool, commitFirst);
    QFETCH(bool, tooLate);
    QFETCH(QByteArray, body);

    MemorySink sink(100);
    QVERIFY(sink.prepare());
    QVERIFY(sink.append("page", 4));
    QSignalSpy committed(&sink, &DownloadSink::committed);
    if (commitFirst)
        sink.commit(QDateTime(), QByteArray());
    QCOMPARE(sink.discard(), tooLate);
    QCOMPARE(sink.discard(), tooLate); // twice is safe
    // The wait gives a committed signal from the earlier commit time to arrive, so a count of zero
    // means discard stopped it rather than delaying it.
    QTest::qWait(50);
    QCOMPARE(committed.count(), 0); // a discarded sink raises nothing
    QCOMPARE(sink.body(), body);
    // Appends are refused after discard in both rows, whatever discard returned.
    QVERIFY(!sink.append("more", 4));
}

void tst_MemorySink::underADownload_data()
{
    QTest::addColumn<TestServer::Resource>("resource");
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<int>("failure"); // -1: completed with the whole body

    TestServer::Resource page;
    // 300000 bytes spans many reads, so a cut at 100000 falls mid-body.
    page.body = std::string(300000, 'p');
    page.contentType = "text/html";
    QTest::newRow("whole page") << page << qint64(300000) << -1;

    TestServer::Resource cut = page;
    // The transfer breaks off and the download retries; if the server honours the range, the rest
    // is appended and no byte may arrive twice.
    cut.cuts = {{0, 100000}};
    QTest::newRow("cut once, resumed: no byte twice") << cut << qint64(300000) << -1;

    TestServer::Resource restarted = cut;
    // The retry brings the whole page again, so the sink must be restarted; a bound equal to the
    // page passes only because restart resets the count.
    restarted.honourRange = false;
    QTest::newRow("cut once, sent whole again: the first bytes dropped")
        << restarted << qint64(300000) << -1;

    TestServer::Resource unannounced = page;
    // Chunked, so no length is announced; the overrun is caught only by append, one byte short,
    // and the download fails with SaveError and the sink's cause.
    unannounced.chunked = true;
    QTest::newRow("unannounced page past the sink's bound")
        << unannounced << qint64(299999) << int(DownloadFailure::SaveError);
}

// Lets QTest hold Resource values in data rows and fetch them with QFETCH.
Q_DECLARE_METATYPE(TestServer::Resource)

void tst_MemorySink::underADownload()
{
    QFETCH(TestServer::Resource, resource);
    QFETCH(qint64, bound);
    QFETCH(int, failure);

    TestServer server;
    server.serve("/page.htm", resource);
    Download download;
    // A short wait between retries keeps the cut rows fast.
    download.setRetryWait(10);
    QSignalSpy completed(&download, &Download::completed);
    QSignalSpy failed(&download, &Download::failed);
    auto owned = std::make_unique<MemorySink>(bound);
    // The download owns the sink once start() takes the unique_ptr; the QPointer turns null when
    // the sink is deleted, which the final check relies on.
    QPointer<MemorySink> sink = owned.get();
    QByteArray body;
    // The body is read when the download completes; the sink goes later.
    connect(&download, &Download::completed, this, [&] {
        // The sink must still exist when completed fires, or the body cannot be read.
        QVERIFY(sink);
        body = sink->body();
    });
    QVERIFY(download.start(server.url("/page.htm"), std::move(owned)));
    QVERIFY(QTest::qWaitFor([&] { return completed.count() + failed.count() > 0; }, 20000));

    if (failure < 0) {
        QCOMPARE(failed.count(), 0);
        QVERIFY(body == QByteArray::fromStdString(resource.body));
        QVERIFY(download.savedFile().isEmpty());
    } else {
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toInt(), failure);
        QCOMPARE(download.failureCause(), QStringLiteral("more than %1 bytes").arg(bound));
    }
    // Polls because the sink is released only after completed or failed has been emitted.
    QTRY_VERIFY(!sink); // the download let it go
}

QTEST_GUILESS_MAIN(tst_MemorySink)
#include "tst_memorysink.moc"
