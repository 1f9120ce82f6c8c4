#include "transfer/ProgressPacing.h"

#include <QTest>

// One call: at a time, bytes received, or a restart of the file (received < 0).
struct Call
{
    qint64 ms;
    qint64 received;
};
Q_DECLARE_METATYPE(QList<Call>)

class tst_ProgressPacing : public QObject
{
    Q_OBJECT

private slots:
    void pacing_data();
    void pacing();
};

void tst_ProgressPacing::pacing_data()
{
    QTest::addColumn<QList<Call>>("calls");
    QTest::addColumn<QList<qint64>>("shown");

    const qint64 restart = -1;
    QTest::newRow("ten a second at most")
        << QList<Call>{{0, 10}, {50, 20}, {99, 30}, {100, 40}, {150, 50}, {250, 60}}
        << QList<qint64>{10, 40, 60};
    QTest::newRow("never the same count twice")
        << QList<Call>{{0, 10}, {200, 10}, {400, 11}} << QList<qint64>{10, 11};
    QTest::newRow("back to 0 once at a restart, at once")
        << QList<Call>{{0, 500}, {10, restart}, {20, 30}, {200, 40}} << QList<qint64>{500, 0, 40};
    QTest::newRow("a second restart does not go back")
        << QList<Call>{{0, 500},       {100, restart}, {110, 10},  {300, 600},
                       {310, restart}, {320, 5},       {500, 300}, {700, 700}}
        << QList<qint64>{500, 0, 600, 700};
    QTest::newRow("a restart before anything was shown")
        << QList<Call>{{0, restart}, {10, 20}, {200, 30}} << QList<qint64>{20, 30};
}

void tst_ProgressPacing::pacing()
{
    QFETCH(QList<Call>, calls);
    QFETCH(QList<qint64>, shown);
    ProgressPacing pacing;
    QList<qint64> seen;
    for (const Call &call : calls) {
        if (call.received < 0) {
            pacing.startedAgain();
            continue;
        }
        const qint64 value = pacing.next(call.received, call.ms);
        if (value >= 0)
            seen << value;
    }
    QCOMPARE(seen, shown);
}

QTEST_APPLESS_MAIN(tst_ProgressPacing)
#include "tst_progresspacing.moc"
