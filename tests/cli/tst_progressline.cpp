/*
 * Tests the command line's progress text and the ProgressMeter that paces it. line() feeds
 * received bytes, a total (-1 when not known) and a speed to ProgressLineText. timeLeft() checks
 * TimeLeftText alone. The meter tests pass times in milliseconds by hand, so no clock is involved.
 */
#include "cli/ProgressLine.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The command line's progress line and its pace.
class tst_ProgressLine : public QObject
{
    Q_OBJECT

private slots:
    void line_data();
    void line();
    void timeLeft_data();
    void timeLeft();
    void atMostTenRedrawsASecond();
    void speedIsTheAverageSinceStart();
};

void tst_ProgressLine::line_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("expected");

    // 1572864 of 3145728 bytes is 50%; the remaining 1572864 bytes at 1048576 B/s take 1.5 s,
    // shown as 0:02.
    QTest::newRow("under way") << qint64(1572864) << qint64(3145728) << 1048576.0
                               << u"Xav2009.exe  50% of 3M  1M/s  0:02 left"_s;
    // 125 of 1000 is 12.5%, shown as 13; the remaining 875 bytes at 100 b/s take 8.75 s, shown as
    // 0:09.
    QTest::newRow("percentage rounds half up") << qint64(125) << qint64(1000) << 100.0
                                               << u"Xav2009.exe  13% of 1000b  100b/s  0:09 left"_s;
    QTest::newRow("time left rounds up")
        << qint64(0) << qint64(1500) << 1000.0 << u"Xav2009.exe  0% of 1k  1000b/s  0:02 left"_s;
    // A zero speed shows "--" for the speed and "--:--" for the time left.
    QTest::newRow("speed not known yet")
        << qint64(0) << qint64(2048) << 0.0 << u"Xav2009.exe  0% of 2k  --  --:-- left"_s;
    QTest::newRow("done") << qint64(2048) << qint64(2048) << 4096.0
                          << u"Xav2009.exe  100% of 2k  4k/s  0:00 left"_s;
    QTest::newRow("unknown total shows the bytes so far")
        << qint64(1310720) << qint64(-1) << 2048.0 << u"Xav2009.exe  1.3M  2k/s"_s;
    // 5000000000 bytes do not fit in 32 bits; divided by 2^30 they give about 4.66, shown as 4.7G.
    QTest::newRow("beyond 4 GiB the size text is the real one")
        << qint64(0) << qint64(5000000000) << 0.0 << u"Xav2009.exe  0% of 4.7G  --  --:-- left"_s;
    QTest::newRow("percentage rounds as the window's: 7 of 40 is 17")
        << qint64(7) << qint64(40) << 0.0 << u"Xav2009.exe  17% of 40b  --  --:-- left"_s;
}

void tst_ProgressLine::line()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(double, speed);
    QTEST(ProgressLineText(u"Xav2009.exe"_s, received, total, speed), "expected");
}

void tst_ProgressLine::timeLeft_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("seconds") << qint64(7) << u"0:07"_s;
    QTest::newRow("minutes") << qint64(754) << u"12:34"_s;
    QTest::newRow("hours pad the minutes") << qint64(3723) << u"1:02:03"_s;
    // A negative count of seconds is shown as zero.
    QTest::newRow("negative is none") << qint64(-5) << u"0:00"_s;
}

void tst_ProgressLine::timeLeft()
{
    QFETCH(qint64, seconds);
    QTEST(TimeLeftText(seconds), "expected");
}

void tst_ProgressLine::atMostTenRedrawsASecond()
{
    // The meter starts at 1000 ms, and the times below are counted on the same scale.
    ProgressMeter meter(1000);
    int redraws = 0;
    // Progress every 7 ms for one second.
    for (qint64 t = 1000; t < 2000; t += 7)
        redraws += meter.due(t) ? 1 : 0;
    QCOMPARE(redraws, 10);
    // A time MinIntervalMs after the loop's end is due again.
    QVERIFY(meter.due(2000 + ProgressMeter::MinIntervalMs));
}

void tst_ProgressLine::speedIsTheAverageSinceStart()
{
    const ProgressMeter meter(5000);
    // Nothing told in the first half second: a first read says little about the speed.
    QCOMPARE(meter.bytesPerSecond(1000, 5000), 0.0);
    // Any time under MinSpeedSampleMs after the start still gives 0.
    QCOMPARE(meter.bytesPerSecond(1000, 5000 + ProgressMeter::MinSpeedSampleMs - 1), 0.0);
    // 500 ms after the start, 3000 bytes give 3000 / 0.5 = 6000 B/s.
    QCOMPARE(meter.bytesPerSecond(3000, 5500), 6000.0);
    QCOMPARE(meter.bytesPerSecond(0, 9000), 0.0);
}

QTEST_APPLESS_MAIN(tst_ProgressLine)
#include "tst_progressline.moc"
