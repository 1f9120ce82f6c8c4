/*
 * Table-driven check of SaveName, which turns a download URL into the file name it is saved under,
 * or returns an empty string when the name is refused. Rows are kept in a plain array of C strings
 * and turned into test rows with UTF-8 decoding, and saveName compares SaveName's result with the
 * expected column. The accepted rows show that only the last path segment counts, after
 * percent-decoding. The refused rows cover encoded separators, dot segments, control and reserved
 * characters, trailing dots or spaces, and reserved device names with or without extensions.
 */
#include "download/SaveName.h"

#include <QTest>
#include <QUrl>

class tst_SaveName : public QObject
{
    Q_OBJECT

private slots:
    void saveName_data();
    void saveName();
};

void tst_SaveName::saveName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected"); // empty: refused

    struct Row
    {
        const char *name;
        const char *url;
        const char *expected;
    };
    const Row rows[] = {
        // Accepted, and what they are saved as.
        {"plain", "http://h/dir/Xav2009.exe", "Xav2009.exe"},
        {"query and fragment ignored", "http://h/a/b.exe?x=/c.exe&y=1#/d.exe", "b.exe"},
        {"percent-decoded", "http://h/my%20file%2Bv2.exe", "my file+v2.exe"},
        {"UTF-8 decoded", "http://h/%E5%8D%87%E7%BA%A7.exe", "升级.exe"},
        {"no extension", "https://h/norvel", "norvel"},
        {"leading dot", "http://h/.hidden", ".hidden"},
        {"inner dots", "http://h/a..b", "a..b"},
        {"device-like prefix", "http://h/console.txt", "console.txt"},
        {"COM10 is no device", "http://h/COM10", "COM10"},
        {"COM0 is no device", "http://h/com0.txt", "com0.txt"},
        {"device name inside", "http://h/my.nul", "my.nul"},
        // Refused.
        {"no path", "http://h", ""},
        {"path ends in slash", "http://h/dir/", ""},
        {"dot", "http://h/dir/.", ""},
        {"dot dot", "http://h/dir/..", ""},
        {"encoded dot dot", "http://h/dir/%2e%2e", ""},
        {"encoded slash", "http://h/a%2Fb", ""},
        {"encoded slash climbing", "http://h/x/..%2F..%2Fetc", ""},
        {"encoded backslash", "http://h/a%5Cb", ""},
        {"colon", "http://h/c%3Aevil.exe", ""},
        {"NUL character", "http://h/a%00b", ""},
        {"line feed", "http://h/a%0Ab", ""},
        {"DEL", "http://h/a%7Fb", ""},
        {"C1 control", "http://h/a%C2%85b", ""},
        {"question mark", "http://h/a%3Fb", ""},
        {"star", "http://h/a*b", ""},
        {"angle bracket", "http://h/a%3Cb", ""},
        {"pipe", "http://h/a%7Cb", ""},
        {"quote", "http://h/a%22b", ""},
        {"ends in dot", "http://h/pkg.", ""},
        {"ends in space", "http://h/pkg%20", ""},
        {"CON", "http://h/CON", ""},
        {"con lower", "http://h/con", ""},
        {"PRN", "http://h/PRN", ""},
        {"AUX mixed case", "http://h/aUx", ""},
        {"nul with extension", "http://h/nul.txt", ""},
        {"device with two extensions", "http://h/LPT9.tar.gz", ""},
        {"device with space before extension", "http://h/nul%20.txt", ""},
        {"COM1", "http://h/COM1", ""},
        {"com9", "http://h/com9.exe", ""},
        {"LPT1", "http://h/lpt1", ""},
    };
    for (const Row &r : rows) {
        // fromUtf8 keeps the non-ASCII expected name intact; reading the literal as Latin-1 would
        // garble it, and that row would then fail its comparison.
        QTest::newRow(r.name) << QString::fromUtf8(r.url) << QString::fromUtf8(r.expected);
    }
}

void tst_SaveName::saveName()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    // An empty expected value means SaveName must return an empty string, so a refused URL that
    // still yields any name fails the comparison.
    QCOMPARE(SaveName(QUrl(url)), expected);
}

QTEST_APPLESS_MAIN(tst_SaveName)
#include "tst_savename.moc"
