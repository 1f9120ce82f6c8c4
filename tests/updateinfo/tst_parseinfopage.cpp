/*
 * Checks how an info page is read. ParseInfoPageBytes decodes code page 936 bytes and then parses;
 * ParseInfoPage parses text already decoded. Both take the host to look for and return an InfoPage
 * with a fault, notes, addresses, page-case addresses and four search positions. The parse finds
 * the notes marker, then, inside a 1000-character window that starts at it, the closing 下载, the
 * host and after it the package name. The first miss stops the search with its fault. Tables cover
 * these steps, the window's edges, address checks and encoding, letter case and the positions.
 */
#include "platform/CodePage936.h"
#include "updateinfo/DecodeInfoPage.h"
#include "updateinfo/ParseInfoPage.h"

#include <QTest>

// Pages are written here as readable text and turned into code page 936 bytes, the way they lie
// on disk; each row goes through decoding and parsing together, so positions are checked in
// characters while the data is in bytes.
namespace {

// Host used by most rows; a row may give another in its own host column.
const QString Host = QStringLiteral("download.norvel.com");

// Source literals are UTF-8, so Chinese text is turned into QString here.
QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

QByteArray gbk(const QString &text)
{
    return EncodeCodePage936(text);
}

// Chinese filler: one character each, two bytes each in the file.
QString fill(qsizetype count)
{
    return QString(count, QChar(u'文'));
}

// Gives the fault's name so a failed QCOMPARE prints words rather than numbers; '?' only for a
// value outside the listed cases.
const char *faultName(InfoPageFault fault)
{
    switch (fault) {
    case InfoPageFault::None:
        return "None";
    case InfoPageFault::NoNotesMarker:
        return "NoNotesMarker";
    case InfoPageFault::NoNotesEnd:
        return "NoNotesEnd";
    case InfoPageFault::NoHost:
        return "NoHost";
    case InfoPageFault::NoPackage:
        return "NoPackage";
    case InfoPageFault::BadAddress:
        return "BadAddress";
    }
    return "?";
}

} // namespace

class tst_ParseInfoPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pages_data();
    void pages();
    void directories_data();
    void directories();
    void textBeyondCodePage936_data();
    void textBeyondCodePage936();
    void positions_data();
    void positions();
    void pageCaseAddresses_data();
    void pageCaseAddresses();

private:
    void addColumns();
    void check(const InfoPage &page);
};

void tst_ParseInfoPage::initTestCase()
{
    QVERIFY2(InfoPageDecoderAvailable(), "no code page 936 decoder (Qt without ICU)");
}

// Shared columns; each row must stream its values in this order, host first.
void tst_ParseInfoPage::addColumns()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<InfoPageFault>("fault");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("antivirus");
    QTest::addColumn<QString>("firewall");
}

// QFETCH works in this helper because it is called from test functions whose tables were built
// with addColumns.
void tst_ParseInfoPage::check(const InfoPage &page)
{
    QFETCH(InfoPageFault, fault);
    QFETCH(QString, notes);
    QFETCH(QString, antivirus);
    QFETCH(QString, firewall);
    // Compared as names for readable failure output.
    QCOMPARE(faultName(page.fault), faultName(fault));
    QCOMPARE(page.notes, notes);
    QCOMPARE(page.antivirusAddress, antivirus);
    QCOMPARE(page.firewallAddress, firewall);
}

void tst_ParseInfoPage::pages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    addColumns();
    using F = InfoPageFault;
    const QString none;

    const QString example = u8(
        "最新官方安装程序Ver21.0(2009)下载地址 http://download.norvel.com/Files/Xav2009.exe end");
    const QString exampleAv = u8("http://download.norvel.com/files/Xav2009.exe");
    const QString exampleFw = u8("http://download.norvel.com/files/Xfw2009.exe");
    const QString pAv = u8("http://download.norvel.com/p/Xav2009.exe");
    const QString pFw = u8("http://download.norvel.com/p/Xfw2009.exe");

    // Each row: the page bytes, then the host (Host unless given), fault, notes and both
    // addresses.
    auto row = [&](const char *name, const QByteArray &bytes, F fault, const QString &notes,
                   const QString &av, const QString &fw, const QString &host = Host) {
        QTest::newRow(name) << bytes << host << fault << notes << av << fw;
    };

    row("worked example", gbk(example), F::None, u8("Ver21.0(2009)"), exampleAv, exampleFw);
    // The notes are found, but nothing follows 下载: NoHost, with the notes still returned.
    row("worked example ending after 下载", gbk(u8("最新官方安装程序Ver21.0(2009)下载")), F::NoHost,
        u8("Ver21.0(2009)"), none, none);
    // Nothing lies between marker and 下载, so the notes are empty; a lower-case package name in the
    // page still gives the fixed Xav2009.exe and Xfw2009.exe.
    row("marker directly followed by 下载",
        gbk(u8("官方安装程序下载 http://download.norvel.com/p/xav2009.exe")), F::None, u8(""), pAv,
        pFw);
    // Notes end at the first 下载, so the '<' right before it stays; markup and capitals in the
    // notes pass unchanged, unlike the address.
    row("markup and case in the notes kept",
        gbk(u8(
            "官方安装程序<B>Ver 2.0</B><br>修正<下载> http://download.norvel.com/p/xav2009.exe")),
        F::None, u8("<B>Ver 2.0</B><br>修正<"), pAv, pFw);
    // The first marker anchors the notes, which end at the first 下载 after it.
    row("marker twice, the first anchors",
        gbk(u8("官方安装程序旧版下载<br>官方安装程序新版下载 http://download.norvel.com/p/"
               "xav2009.exe")),
        F::None, u8("旧版"), pAv, pFw);
    // Marker (6), 旧版 (2) and 1000 fillers put the second marker beyond the first marker's window,
    // which holds no 下载.
    row("second marker beyond the first window is not used",
        gbk(u8("官方安装程序旧版") + fill(1000) +
            u8("官方安装程序新版下载 http://download.norvel.com/p/xav2009.exe")),
        F::NoNotesEnd, none, none, none);
    // The marker takes window characters 1 to 6, so 994 fillers put 下载 at 1001 and 1002; with 993
    // it spans 1000 and 1001 and is still missed; with 992 it ends on 1000 and is found.
    row("下载 only beyond the window",
        gbk(u8("官方安装程序") + fill(994) + u8("下载 http://download.norvel.com/p/xav2009.exe")),
        F::NoNotesEnd, none, none, none);
    row("下载 straddling the window end", gbk(u8("官方安装程序") + fill(993) + u8("下载")),
        F::NoNotesEnd, none, none, none);
    // Found at the very edge, but the host after it lies outside the window: NoHost, with the 992
    // fillers as notes.
    row("下载 ending on the window's last character",
        gbk(u8("官方安装程序") + fill(992) + u8("下载 http://download.norvel.com/p/xav2009.exe")),
        F::NoHost, fill(992), none, none);
    // Host and package are searched from the window's start, not after the notes, so an address
    // inside the notes is used.
    row("host and package inside the notes",
        gbk(u8("官方安装程序见 http://download.norvel.com/d/xav2009.exe 下载")), F::None,
        u8("见 http://download.norvel.com/d/xav2009.exe "),
        u8("http://download.norvel.com/d/Xav2009.exe"),
        u8("http://download.norvel.com/d/Xfw2009.exe"));
    // Scheme, host and directory are lowered; only the package names take their fixed spelling.
    row("capitals in scheme, host and path",
        gbk(u8("官方安装程序V下载 HTTP://Download.Norvel.COM/Files/Sub/XAV2009.EXE")), F::None,
        u8("V"), u8("http://download.norvel.com/files/sub/Xav2009.exe"),
        u8("http://download.norvel.com/files/sub/Xfw2009.exe"));
    row("other scheme still gives http",
        gbk(u8("官方安装程序V下载 ftp://download.norvel.com/p/xav2009.exe")), F::None, u8("V"), pAv,
        pFw);
    row("package name ending on the window's last character",
        gbk(u8("官方安装程序V下载 http://download.norvel.com/") + fill(951) + u8("/xav2009.exe")),
        F::None, u8("V"), u8("http://download.norvel.com/") + fill(951) + u8("/Xav2009.exe"),
        u8("http://download.norvel.com/") + fill(951) + u8("/Xfw2009.exe"));
    row("package name straddling the window end",
        gbk(u8("官方安装程序V下载 http://download.norvel.com/") + fill(952) + u8("/xav2009.exe")),
        F::NoPackage, u8("V"), none, none);
    // Marker, V and 下载 take 9 characters; 972 fillers end at 981 and the 19-character host ends at
    // 1000. With 973 it straddles the end: NoHost.
    row("host ending on the window's last character",
        gbk(u8("官方安装程序V下载") + fill(972) + u8("download.norvel.com/xav2009.exe")),
        F::NoPackage, u8("V"), none, none);
    row("host straddling the window end",
        gbk(u8("官方安装程序V下载") + fill(973) + u8("download.norvel.com/xav2009.exe")), F::NoHost,
        u8("V"), none, none);
    // Only the antivirus package name is searched for; a firewall name alone gives NoPackage.
    row("only the firewall package named",
        gbk(u8("官方安装程序V下载 http://download.norvel.com/p/Xfw2009.exe")), F::NoPackage,
        u8("V"), none, none);
    // The same text as UTF-8 bytes does not decode to the marker under code page 936.
    row("page in UTF-8", example.toUtf8(), F::NoNotesMarker, none, none, none);
    row("empty page", QByteArray(), F::NoNotesMarker, none, none, none);
    row("no notes marker", gbk(u8("最新版本下载 http://download.norvel.com/p/xav2009.exe")),
        F::NoNotesMarker, none, none, none);
    row("no 下载", gbk(u8("官方安装程序V http://download.norvel.com/p/xav2009.exe")), F::NoNotesEnd,
        none, none, none);
    row("no host", gbk(u8("官方安装程序V下载 http://mirror.example.net/p/xav2009.exe")), F::NoHost,
        u8("V"), none, none);
    row("no package", gbk(u8("官方安装程序V下载 http://download.norvel.com/p/")), F::NoPackage,
        u8("V"), none, none);
    // The package name must come after the host.
    row("package before host",
        gbk(u8("官方安装程序V下载 xav2009.exe from http://download.norvel.com/p/")), F::NoPackage,
        u8("V"), none, none);
    // The first package name found is the one judged; one before the host fails even when another
    // follows it.
    row("first package name before host, second after",
        gbk(u8("官方安装程序V下载 xav2009.exe: http://download.norvel.com/p/xav2009.exe")),
        F::NoPackage, u8("V"), none, none);
    // The trailing lead byte is dropped by decoding and does not disturb the parse.
    row("GBK character cut off at the end", gbk(example) + QByteArray("\xb9"), F::None,
        u8("Ver21.0(2009)"), exampleAv, exampleFw);
    // Only half of 下载 is there, so the notes have no end.
    row("下载 cut off after its first byte", gbk(u8("官方安装程序V")) + QByteArray("\xcf"),
        F::NoNotesEnd, none, none, none);
    // The page is lowered before matching but the host argument is used as given, so a host with a
    // capital cannot match.
    row("host marker with a capital never matches", gbk(example), F::NoHost, u8("Ver21.0(2009)"),
        none, none, u8("Download.norvel.com"));
    // An empty host is never a match.
    row("empty host marker", gbk(example), F::NoHost, u8("Ver21.0(2009)"), none, none, u8(""));
}

void tst_ParseInfoPage::pages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, host);
    check(ParseInfoPageBytes(bytes, host));
}

// Letters code page 936 cannot carry; the program meets them only where the system's code page
// has them, but lower-casing must still leave every position where it was.
// The text between the host and the package name comes from the network: it may not move the
// address to another host or port, end the path early or bring in characters a terminal obeys.
void tst_ParseInfoPage::directories_data()
{
    QTest::addColumn<QString>("directory");
    addColumns();
    using F = InfoPageFault;
    const QString none;
    auto row = [](const char *name, const QString &directory, const QString &expected,
                  const QString &host = Host) {
        // expected: the directory as it appears in the addresses; empty when the page is refused
        const bool refused = expected.isEmpty();
        auto address = [&](const char *file) {
            return refused ? QString() : QStringLiteral("http://") + expected + u8(file);
        };
        QTest::newRow(name) << directory << host << (refused ? F::BadAddress : F::None) << u8("V")
                            << address("Xav2009.exe") << address("Xfw2009.exe");
    };
    const QString h = Host;
    // Refused: the address would lead elsewhere or carry what a terminal obeys.
    row("query before the host's end", h + u8("?x=/"), none);
    row("fragment before the host's end", h + u8("#/"), none);
    row("marker as the user name of another host", h + u8("@evil.example/"), none);
    row("marker as the start of another host", h + u8(".evil.example/"), none);
    // A port is accepted only as 80 or as part of the host marker itself, so ':8080' after a host
    // named without one is refused.
    row("marker host with another port", h + u8(":8080/f/"), none);
    row("port that is no port", h + u8(":80x/f/"), none);
    // Nothing follows the host, so there is no '/' to end it before the package name.
    row("no slash after the host", h, none);
    row("backslash in the path", h + u8("/f\\"), none);
    row("backslash before the host's end", h + u8("\\@evil.example/"), none);
    // Control characters, including C1 0x9B and DEL below, refuse the page instead of being
    // encoded.
    row("line feed", h + u8("/f\n/"), none);
    row("tab", h + u8("/f\t/"), none);
    row("escape sequence", h + u8("/\x1b]0;owned\x07/"), none);
    row("C1 control sequence introducer", h + QChar(0x9b) + u8("2J/"), none);
    row("DEL", h + u8("/f\x7f/"), none);
    row("marker with a port followed by more digits", u8("127.0.0.1:80800/f/"), none,
        u8("127.0.0.1:8080"));
    // Accepted, encoded where a character may stand in a path only encoded.
    row("port 80 named", h + u8(":80/f/"), h + u8(":80/f/"));
    row("marker with its port", u8("127.0.0.1:8080/f/"), u8("127.0.0.1:8080/f/"),
        u8("127.0.0.1:8080"));
    // Characters that would end the path early are percent-encoded: '?' as %3F, '#' as %23.
    row("query in the path", h + u8("/.bashrc?"), h + u8("/.bashrc%3F"));
    row("fragment in the path", h + u8("/f#/"), h + u8("/f%23/"));
    row("at-sign in the path stays", h + u8("/@f/"), h + u8("/@f/"));
    // Space becomes %20, quote %22, '<' %3C and '>' %3E.
    row("space and quotes", h + u8("/my \"f\" <x>/"), h + u8("/my%20%22f%22%20%3Cx%3E/"));
    // An existing escape such as %41 stays as written; a '%' with no escape after it becomes %25.
    row("escapes stay, a lone percent is encoded", h + u8("/a%41/b%/"), h + u8("/a%41/b%25/"));
    // Letters beyond ASCII are left unencoded.
    row("letters beyond ASCII stay", h + u8("/文件/"), h + u8("/文件/"));
}

void tst_ParseInfoPage::directories()
{
    QFETCH(QString, directory);
    QFETCH(QString, host);
    // The page names the package in lower case, so the fixed Xav2009.exe in the expected address
    // must come from the parser.
    check(ParseInfoPage(u8("官方安装程序V下载 http://") + directory + u8("xav2009.exe"), host));
}

void tst_ParseInfoPage::textBeyondCodePage936_data()
{
    QTest::addColumn<QString>("text");
    addColumns();

    // İ would lower to two code units, so it is kept as written.
    QTest::newRow("dotted capital I has no one-unit lower case and stays")
        << u8("官方安装程序V下载 http://download.norvel.com/İ/xav2009.exe") << Host
        << InfoPageFault::None << u8("V") << u8("http://download.norvel.com/İ/Xav2009.exe")
        << u8("http://download.norvel.com/İ/Xfw2009.exe");
    // This capital lowers to another two-unit character, keeping its length, so it is lowered.
    QTest::newRow("capital beyond the BMP is lowered")
        << u8("官方安装程序V下载 http://download.norvel.com/𐐀/xav2009.exe") << Host
        << InfoPageFault::None << u8("V") << u8("http://download.norvel.com/𐐨/Xav2009.exe")
        << u8("http://download.norvel.com/𐐨/Xfw2009.exe");
    // The Kelvin sign lowers to a plain 'k' in one unit, so the host 'kb.norvel.com' matches.
    QTest::newRow("Kelvin sign lowers to k")
        << u8("官方安装程序V下载 http://\u212Ab.norvel.com/p/xav2009.exe") << u8("kb.norvel.com")
        << InfoPageFault::None << u8("V") << u8("http://kb.norvel.com/p/Xav2009.exe")
        << u8("http://kb.norvel.com/p/Xfw2009.exe");
}

void tst_ParseInfoPage::textBeyondCodePage936()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    check(ParseInfoPage(text, host));
}

// Positions are 1-based and count characters: the marker in the page, the rest in the window.
void tst_ParseInfoPage::positions_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<qsizetype>>("expected");

    QTest::newRow("worked example")
        << gbk(u8("最新官方安装程序Ver21.0(2009)下载地址 http://download.norvel.com/Files/"
                  "Xav2009.exe end"))
        << QList<qsizetype>{3, 20, 32, 58};
    // 500 two-byte fillers: the marker is at character 501, not byte 1001.
    QTest::newRow("Chinese text before the marker counts one per character")
        << gbk(fill(500) + u8("官方安装程序下载download.norvel.com/xav2009.exe"))
        << QList<qsizetype>{501, 7, 9, 29};
    // With no host found, the package search is not made, and both positions stay 0.
    QTest::newRow("searches stop at the first missing text")
        << gbk(u8("官方安装程序V下载 xav2009.exe")) << QList<qsizetype>{1, 8, 0, 0};
}

void tst_ParseInfoPage::positions()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<qsizetype>, expected);
    const InfoPage page = ParseInfoPageBytes(bytes, Host);
    const QList<qsizetype> actual{page.notesMarkerPos, page.notesEndPos, page.hostPos,
                                  page.packagePos};
    QCOMPARE(actual, expected);
}

// The addresses keep the lower-cased directory; the page's own spelling of its path is kept
// beside them, for a server that tells letter case apart. Columns: the text between "http://"
// and the package name in the page, the four addresses (the page-case ones empty when the same).
void tst_ParseInfoPage::pageCaseAddresses_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("antivirus");
    QTest::addColumn<QString>("firewall");
    QTest::addColumn<QString>("antivirusPageCase");
    QTest::addColumn<QString>("firewallPageCase");

    const QString none;
    // lower is the directory expected in the addresses and pageCase the one in the page-case
    // addresses; an empty value gives empty addresses.
    auto row = [&](const char *name, const QString &directory, const QString &lower,
                   const QString &pageCase, const QString &host = Host) {
        auto address = [](const QString &dir, const char *file) {
            return dir.isEmpty() ? QString() : QStringLiteral("http://") + dir + u8(file);
        };
        QTest::newRow(name) << directory << host << address(lower, "Xav2009.exe")
                            << address(lower, "Xfw2009.exe") << address(pageCase, "Xav2009.exe")
                            << address(pageCase, "Xfw2009.exe");
    };
    // The path's capitals differ from the lowered form, so page-case addresses are given.
    row("worked example: Files", u8("download.norvel.com/Files/"), u8("download.norvel.com/files/"),
        u8("download.norvel.com/Files/"));
    row("path in lower case: none", u8("download.norvel.com/files/"),
        u8("download.norvel.com/files/"), none);
    // The host is lowered in both forms, so capitals in the host alone leave nothing to keep.
    row("capitals in the host only: none", u8("Download.Norvel.COM/files/"),
        u8("download.norvel.com/files/"), none);
    row("capitals in host and path: the host lower", u8("DOWNLOAD.norvel.com/Files/Sub/"),
        u8("download.norvel.com/files/sub/"), u8("download.norvel.com/Files/Sub/"));
    row("host with its port", u8("127.0.0.1:8080/Files/"), u8("127.0.0.1:8080/files/"),
        u8("127.0.0.1:8080/Files/"), u8("127.0.0.1:8080"));
    // Both forms are percent-encoded the same way: the space becomes %20 in each.
    row("encoded by the same rules", u8("download.norvel.com/My Files/"),
        u8("download.norvel.com/my%20files/"), u8("download.norvel.com/My%20Files/"));
    // %4A and %4a count as the same escape, so the two forms are equal.
    row("escapes that differ in the case of their digits only: none",
        u8("download.norvel.com/a%4A/"), u8("download.norvel.com/a%4a/"), none);
    // The page-case form keeps 𐐀 while the address lowers it.
    row("capital beyond the BMP", u8("download.norvel.com/𐐀/"), u8("download.norvel.com/𐐨/"),
        u8("download.norvel.com/𐐀/"));
    // A refused page gives no addresses of either kind.
    row("refused page: none", u8("download.norvel.com/Files\\"), none, none);
}

void tst_ParseInfoPage::pageCaseAddresses()
{
    QFETCH(QString, directory);
    QFETCH(QString, host);
    QFETCH(QString, antivirus);
    QFETCH(QString, firewall);
    QFETCH(QString, antivirusPageCase);
    QFETCH(QString, firewallPageCase);

    // The page writes the package name in capitals; the addresses must still end in the fixed
    // spelling.
    const InfoPage page =
        ParseInfoPage(u8("官方安装程序V下载 http://") + directory + u8("XAV2009.exe"), host);
    QCOMPARE(page.antivirusAddress, antivirus);
    QCOMPARE(page.firewallAddress, firewall);
    QCOMPARE(page.antivirusPageCaseAddress, antivirusPageCase);
    QCOMPARE(page.firewallPageCaseAddress, firewallPageCase);
}

// Parsing and decoding need no application object.
QTEST_APPLESS_MAIN(tst_ParseInfoPage)
#include "tst_parseinfopage.moc"
