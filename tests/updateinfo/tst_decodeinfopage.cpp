#include "updateinfo/DecodeInfoPage.h"

#include <QTest>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

// Decoding is checked against bytes written out by hand from the code page 936 table, so that
// a decoder that merely round-trips with its own encoder cannot pass. On Windows the table runs
// once per system code page (an English and a simplified-Chinese Wine locale, see CMakeLists):
// the page must read the same whatever the user's own code page is.
class tst_DecodeInfoPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decode_data();
    void decode();
};

void tst_DecodeInfoPage::initTestCase()
{
#ifdef Q_OS_WIN
    // The run is only worth something under the code page it was set up for.
    const QByteArray expectedCodePage = qgetenv("NORVEL_EXPECT_ACP");
    if (!expectedCodePage.isEmpty())
        QCOMPARE(QByteArray::number(uint(GetACP())), expectedCodePage);
#endif
    QVERIFY2(InfoPageDecoderAvailable(),
             "no code page 936 decoder: this Qt has no ICU, pages would not be readable");
}

void tst_DecodeInfoPage::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    struct Row
    {
        const char *name;
        QByteArray bytes;
        const char *expected;
    };
    const Row rows[] = {
        {"empty", QByteArray(), ""},
        {"ascii passes through", QByteArray("http://a/Xav2009.exe"), "http://a/Xav2009.exe"},
        {"notes marker and end",
         QByteArray("\xd7\xee\xd0\xc2\xb9\xd9\xb7\xbd\xb0\xb2\xd7\xb0\xb3\xcc\xd0\xf2V1\xcf\xc2"
                    "\xd4\xd8"),
         "最新官方安装程序V1下载"},
        {"ideographic space", QByteArray("\xa1\xa1"), "\u3000"},
        {"0x80 is the euro sign as on Windows",
         QByteArray("a\x80"
                    "b"),
         "a€b"},
        {"lead byte cut off at the end is dropped", QByteArray("\xd7\xee\xd0"), "最"},
        {"euro then a cut lead byte", QByteArray("\x80\xd7"), "€"},
        {"lone lead byte", QByteArray("\xb9"), ""},
        {"lead byte before a line break", QByteArray("a\xb9\nb"), "a\ufffd\nb"},
        {"nul byte kept", QByteArray("a\0b", 3), nullptr},
    };
    for (const Row &r : rows) {
        const QString expected = r.expected ? QString::fromUtf8(r.expected)
                                            : QStringLiteral("a") + QChar(0) + QStringLiteral("b");
        QTest::newRow(r.name) << r.bytes << expected;
    }
}

void tst_DecodeInfoPage::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(DecodeInfoPage(bytes), expected);
}

QTEST_APPLESS_MAIN(tst_DecodeInfoPage)
#include "tst_decodeinfopage.moc"
