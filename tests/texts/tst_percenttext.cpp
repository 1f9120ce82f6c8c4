/*
 * Each row of percentOfCounts_data gives a received count, a total and the expected text.
 * percentOfCounts passes the two counts through DoneFraction and the fraction through PercentText,
 * then compares the string. The rows pin rounding at halves and near-halves, counts past 32 bits,
 * a count beyond its total, and totals that are unknown (-1) or zero.
 */
#include "texts/PercentText.h"

#include <QTest>

// The percentage the window's status line and the command line's progress line both show.
class tst_PercentText : public QObject
{
    Q_OBJECT

private slots:
    void percentOfCounts_data();
    void percentOfCounts();
};

void tst_PercentText::percentOfCounts_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("expected");

    struct Row
    {
        const char *name;
        qint64 received;
        qint64 total;
        const char *expected;
    };
    // Worked cases: 1 of 8 is 12.5 % and the row expects 13%. Beyond 4 GiB, 3<<31 is 6442450944 of
    // 8589934592 (1<<33), exactly 0.75, so 75%. 5000 of 4000 is capped at 100%.
    const Row rows[] = {
        // 0.175 is a little less than that as a float: the window has always shown 17 %.
        {"7 of 40 rounds as the float it is", 7, 40, "17%"},
        {"an exact half rounds away from zero", 1, 8, "13%"},
        {"just under a half rounds down", 2, 1000, "0%"},
        {"5 thousandths is a little less as a float", 5, 1000, "0%"},
        {"25 thousandths is a little more as a float", 25, 1000, "3%"},
        {"nothing yet", 0, 2048, "0%"},
        {"all of it", 2048, 2048, "100%"},
        {"1999 of 2000 rounds up to the whole", 1999, 2000, "100%"},
        {"beyond 4 GiB", 3LL << 31, 1LL << 33, "75%"},
        {"more than the total counts as the total", 5000, 4000, "100%"},
        {"unknown total", 500, -1, "0%"},
        {"zero total", 500, 0, "0%"},
    };
    // The expected text is Latin-1 in the table and becomes a QString only when the row is added.
    for (const Row &r : rows)
        QTest::newRow(r.name) << r.received << r.total << QString::fromLatin1(r.expected);
}

void tst_PercentText::percentOfCounts()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(QString, expected);
    // The fraction is built from the two counts first, so an unknown or zero total reaches
    // PercentText as whatever DoneFraction makes of it, and the row expects 0%.
    QCOMPARE(PercentText(DoneFraction(received, total)), expected);
}

QTEST_APPLESS_MAIN(tst_PercentText)
#include "tst_percenttext.moc"
