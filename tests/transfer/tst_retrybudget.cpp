#include "transfer/DownloadFailure.h"
#include "transfer/RetryBudget.h"

#include <QTest>

namespace {

// One break: the code it ended with and what the file held after it.
struct Break
{
    qint32 code;
    qint64 held;
};

} // namespace

Q_DECLARE_METATYPE(QList<Break>)

class tst_RetryBudget : public QObject
{
    Q_OBJECT

private slots:
    void budget_data();
    void budget();
};

void tst_RetryBudget::budget_data()
{
    QTest::addColumn<QList<Break>>("breaks");
    QTest::addColumn<int>("retries");  // breaks answered with a retry before the end
    QTest::addColumn<bool>("givesUp"); // the last break ends the download
    QTest::addColumn<qint32>("code");  // reported when giving up
    // Of the retries, in multiples of the first wait: it doubles with each retry in a row after
    // the last fruitful attempt.
    QTest::addColumn<QList<int>>("waits");

    const qint32 cannot = DownloadFailure::CannotDownload;
    const qint32 other = DownloadFailure::Unclassified;
    auto same = [](int count, qint32 code, qint64 held) {
        return QList<Break>(count, Break{code, held});
    };

    QTest::newRow("five fruitless in a row: gives up")
        << same(5, cannot, 0) << 4 << true << cannot << QList<int>{1, 2, 4, 8};
    QTest::newRow("four fruitless: goes on")
        << same(4, cannot, 0) << 4 << false << qint32(0) << QList<int>{1, 2, 4, 8};
    QTest::newRow("4 fruitless, progress, 4 fruitless -> completes")
        << same(4, cannot, 0) + same(1, cannot, 100) + same(4, cannot, 100) << 9 << false
        << qint32(0) << QList<int>{1, 2, 4, 8, 1, 2, 4, 8, 8};
    QTest::newRow("waits stop doubling at eight")
        << same(1, cannot, 10) + same(4, cannot, 10) << 5 << false << qint32(0)
        << QList<int>{1, 2, 4, 8, 8};
    QTest::newRow("after giving up the first break's code")
        << same(1, cannot, 0) + same(4, other, 0) << 4 << true << cannot << QList<int>{1, 2, 4, 8};
    QTest::newRow("first break's code even after bytes came")
        << same(1, other, 50) + same(5, cannot, 50) << 5 << true << other
        << QList<int>{1, 2, 4, 8, 8};
    // A file started again holds less than before: not progress until it passes the most.
    QTest::newRow("started again below the most held: fruitless")
        << same(1, cannot, 1000) + same(5, cannot, 500) << 5 << true << cannot
        << QList<int>{1, 2, 4, 8, 8};

    QList<Break> oneByteEach;
    QList<int> firstWaits;
    for (int i = 1; i <= RetryBudget::MaxAttempts; ++i) {
        oneByteEach << Break{cannot, i};
        if (i < RetryBudget::MaxAttempts)
            firstWaits << 1;
    }
    QTest::newRow("one new byte per attempt: gives up after twenty in all")
        << oneByteEach << RetryBudget::MaxAttempts - 1 << true << cannot << firstWaits;
    oneByteEach.removeLast(); // its retries are the same nineteen
    QTest::newRow("nineteen attempts that bring bytes: goes on")
        << oneByteEach << RetryBudget::MaxAttempts - 1 << false << qint32(0) << firstWaits;
}

void tst_RetryBudget::budget()
{
    QFETCH(QList<Break>, breaks);
    QFETCH(int, retries);
    QFETCH(bool, givesUp);
    QFETCH(qint32, code);
    QFETCH(QList<int>, waits);

    const int firstWait = 100;
    RetryBudget budget(firstWait);
    QList<int> seen;
    for (int i = 0; i < breaks.size(); ++i) {
        const RetryBudget::Decision d = budget.brokeOff(breaks[i].code, breaks[i].held);
        const bool last = i == breaks.size() - 1;
        if (!d.retry) {
            QVERIFY2(last, qPrintable(QStringLiteral("gave up at break %1").arg(i + 1)));
            QCOMPARE(d.code, code);
            break;
        }
        QVERIFY2(!(last && givesUp), "went on after the last break");
        QCOMPARE(d.waitMs % firstWait, 0);
        seen << d.waitMs / firstWait;
    }
    QCOMPARE(seen.size(), retries);
    QCOMPARE(seen, waits);
    QCOMPARE(budget.breaks(), breaks.size());
}

QTEST_APPLESS_MAIN(tst_RetryBudget)
#include "tst_retrybudget.moc"
