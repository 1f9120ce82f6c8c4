/*
 * Each row gives a byte count, the decimal point to use and the expected short text, and sizeText
 * compares SizeText(bytes, decimalPoint) with it. The rows walk the points where each unit begins
 * (b, k, M, G) and rounding to one decimal in M and G. They also cover counts on both sides of 32
 * bits, negative counts, and a comma that keeps the ,0 that a point drops.
 */
#include "texts/SizeText.h"

#include <QTest>

class tst_SizeText : public QObject
{
    Q_OBJECT

private slots:
    void sizeText_data();
    void sizeText();
};

void tst_SizeText::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("decimalPoint");
    QTest::addColumn<QString>("expected");

    // Only M and G texts show the separator: the comma rows for 1023b and 1023k come out as they
    // do with a point.
    const QString point = QStringLiteral(".");
    const QString comma = QStringLiteral(",");
    struct Row
    {
        const char *name;
        qint64 bytes;
        QString decimalPoint;
        const char *expected;
    };
    // Worked cases: 1310720 is exactly 1.25 MiB and rounds up to 1.3M. 2044928 is about 1.95 MiB
    // and rounds to 2.0, shown as 2M. G begins at 536870912, half a GiB, so one byte less is
    // 511.99... MiB, shown as 512M. G is the last unit, so a TiB is 1024G. A k text has no
    // decimal, so 1536 is 1k.
    const Row rows[] = {
        {"zero", 0, point, "0b"},
        {"one byte", 1, point, "1b"},
        {"last b", 1023, point, "1023b"},
        {"first k", 1024, point, "1k"},
        {"k drops the remainder", 1536, point, "1k"},
        {"last k", 1048575, point, "1023k"},
        {"first M drops .0", 1048576, point, "1M"},
        {"M below the first tenth", 1100000, point, "1M"},
        {"M one tenth", 1151000, point, "1.1M"},
        {"M exact half rounds up", 1310720, point, "1.3M"},
        {"M half", 1572864, point, "1.5M"},
        {"M rounding reaches a whole number", 2044928, point, "2M"},
        {"ten M", 10485760, point, "10M"},
        {"hundred M", 104857600, point, "100M"},
        {"last M rounds to 512", 536870911, point, "512M"},
        {"first G is half a GiB", 536870912, point, "0.5G"},
        {"one G", 1073741824, point, "1G"},
        {"G exact half rounds up", 1342177280, point, "1.3G"},
        {"G half", 1610612736, point, "1.5G"},
        {"largest 32-bit count", 2147483647, point, "2G"},
        {"first count past 32 bits", 2147483648, point, "2G"},
        {"G past 32 bits", 4831838208, point, "4.5G"},
        {"a terabyte package", 1099511627776, point, "1024G"},
        {"minus one", -1, point, "-1b"},
        {"smallest 32-bit count", std::numeric_limits<qint32>::min(), point, "-2147483648b"},
        {"comma keeps ,0 in M", 1048576, comma, "1,0M"},
        {"comma keeps ,0 in G", 1073741824, comma, "1,0G"},
        {"comma half", 1572864, comma, "1,5M"},
        {"comma leaves b alone", 1023, comma, "1023b"},
        {"comma leaves k alone", 1048575, comma, "1023k"},
    };
    // Row names and expected texts go in as they are; each name labels its row in the test's
    // output.
    for (const Row &r : rows)
        QTest::newRow(r.name) << r.bytes << r.decimalPoint << QString::fromUtf8(r.expected);
}

void tst_SizeText::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, decimalPoint);
    QFETCH(QString, expected);
    // The decimal point is passed in rather than taken from a locale, so each row's result is the
    // same wherever it runs.
    QCOMPARE(SizeText(bytes, decimalPoint), expected);
}

QTEST_APPLESS_MAIN(tst_SizeText)
#include "tst_sizetext.moc"
