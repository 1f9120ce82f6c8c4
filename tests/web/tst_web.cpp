/*
 * Data-driven Qt tests for four helpers of the notes pane: the web-scheme filter, charset
 * detection and decoding, the rewriting of new-window anchors, and the layout budget that trims
 * markup. Each test slot has a matching _data slot that declares columns and adds named rows.
 * QtTest runs the test slot once per row and reads that row's values with QFETCH. No QApplication
 * is created, since QTEST_APPLESS_MAIN drives the slots.
 */
#include "platform/CodePage936.h"
#include "web/LayoutBudget.h"
#include "web/NewWindowLinks.h"
#include "web/PageCharset.h"
#include "web/WebScheme.h"

#include <QTest>

// The notes pane's pure helpers: which addresses it follows, how a fetched page is decoded and
// how links that ask for a new window are marked.
class tst_Web : public QObject
{
    Q_OBJECT

private slots:
    void webScheme_data();
    void webScheme();
    void pageCharset_data();
    void pageCharset();
    void newWindowLinks_data();
    void newWindowLinks();
    void layoutBudget_data();
    void layoutBudget();
};

void tst_Web::webScheme_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("web");
    QTest::newRow("http") << "http://a/x" << true;
    QTest::newRow("https") << "https://a/x" << true;
    // Scheme matching ignores letter case, so an upper-case HTTPS address still counts as web.
    QTest::newRow("upper case") << "HTTPS://a/x" << true;
    QTest::newRow("ftp") << "ftp://a/x" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("data") << "data:text/html,hi" << false;
    // Relative and scheme-relative addresses carry no scheme, so both are refused.
    QTest::newRow("relative") << "/about.htm" << false;
    QTest::newRow("scheme-relative") << "//a/x" << false;
    // A scheme that only begins with "http" is refused, so the match is on the whole scheme name.
    QTest::newRow("look-alike") << "httpx://a/x" << false;
}

void tst_Web::webScheme()
{
    QFETCH(QString, address);
    QFETCH(bool, web);
    QCOMPARE(isWebScheme(QUrl(address)), web);
}

void tst_Web::pageCharset_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("declared");
    QTest::addColumn<QString>("text");

    // The same text is encoded both as code page 936 and as UTF-8, so each row can check that it
    // decodes back to the same string.
    const QString chinese = QStringLiteral("更新说明");
    const QByteArray gbk = EncodeCodePage936(chinese);
    const QByteArray utf8 = chinese.toUtf8();
    const QByteArray metaUtf8 = "<meta charset=\"utf-8\">";

    QTest::newRow("header") << QByteArray("text/html; charset=UTF-8") << utf8 << QByteArray("UTF-8")
                            << chinese;
    // The parameter name is matched without regard to case, spaces around '=' and single quotes
    // are tolerated, and the value is reported as written rather than normalised.
    QTest::newRow("header, quoted, odd spacing")
        << QByteArray("text/html;Charset = 'utf-8'") << utf8 << QByteArray("utf-8") << chinese;
    // With no charset in the header, the meta tag in the body is used, and the decoded text still
    // contains the tag itself.
    QTest::newRow("meta tag") << QByteArray("text/html") << metaUtf8 + utf8 << QByteArray("utf-8")
                              << QString::fromUtf8(metaUtf8) + chinese;
    // The body is GBK, so the expected text only comes out if the header's charset is used instead
    // of the meta tag's.
    QTest::newRow("header wins over meta")
        << QByteArray("text/html; charset=gbk") << QByteArray("<meta charset=utf-8>") + gbk
        << QByteArray("gbk") << QStringLiteral("<meta charset=utf-8>") + chinese;
    // The meta tag starts at byte 1024, just past the scanned prefix, so nothing is declared; the
    // body is pure ASCII, so the fallback decoding still yields the same text.
    QTest::newRow("meta beyond the first 1024 bytes is not read")
        << QByteArray() << QByteArray(1024, ' ') + metaUtf8 << QByteArray()
        << QString(1024, QLatin1Char(' ')) + QString::fromUtf8(metaUtf8);
    QTest::newRow("none: code page 936")
        << QByteArray("text/html") << gbk << QByteArray() << chinese;
    // With nothing declared, the fallback is code page 936, where the single byte 0x80 decodes to
    // the euro sign.
    QTest::newRow("none: 0x80 is the euro sign as in code page 936")
        << QByteArray() << QByteArray("\x80") << QByteArray() << QStringLiteral("€");
    // A GB2312 declaration is decoded as code page 936, so the trailing 0x80 still becomes the
    // euro sign.
    QTest::newRow("declared GB2312: read as code page 936, 0x80 the euro sign")
        << QByteArray("text/html; charset=GB2312") << gbk + "\x80" << QByteArray("GB2312")
        << chinese + QStringLiteral("€");
    // An unrecognised charset name is still reported as declared, but decoding falls back to code
    // page 936.
    QTest::newRow("unknown: code page 936") << QByteArray("text/html; charset=x-no-such-set") << gbk
                                            << QByteArray("x-no-such-set") << chinese;
}

void tst_Web::pageCharset()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, declared);
    QFETCH(QString, text);
    // The two helpers take their arguments in opposite order: header first for DeclaredCharset,
    // body first for DecodeWebPage.
    QCOMPARE(DeclaredCharset(contentType, body), declared);
    QCOMPARE(DecodeWebPage(body, contentType), text);
}

void tst_Web::newWindowLinks_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("marked");
    QTest::addColumn<QString>("links"); // the marked links' addresses, space-separated

    QTest::newRow("no anchors") << "<b>V2</b>"
                                << "<b>V2</b>"
                                << "";
    QTest::newRow("same-window link") << "<a href=\"http://a/\">x</a>"
                                      << "<a href=\"http://a/\">x</a>"
                                      << "";
    // Targets that keep the link in the same window, and an empty target, leave the markup
    // unchanged.
    for (const char *target : {"_self", "_top", "_parent", ""}) {
        const QString html =
            QStringLiteral("<a target=\"%1\" href=\"http://a/\">x</a>").arg(QLatin1String(target));
        // addRow formats the target into the row name, so each loop pass gives a distinct row.
        QTest::addRow("target \"%s\" stays", target) << html << html << "";
    }
    // Only the href value is replaced, with x-new-window:N, where N indexes newWindowLinks; the
    // attribute order and the target stay as they were.
    QTest::newRow("_blank") << "<a href=\"http://a/\" target=\"_blank\">x</a>"
                            << "<a href=\"x-new-window:0\" target=\"_blank\">x</a>"
                            << "http://a/";
    // Tag and attribute names match in any case, and the original quoting style is kept around the
    // new value.
    QTest::newRow("named window, upper-case tag, single quotes")
        << "<A TARGET=other HREF='http://a/b'>x</A>"
        << "<A TARGET=other HREF='x-new-window:0'>x</A>"
        << "http://a/b";
    QTest::newRow("unquoted href") << "<a target=_blank href=http://a/c>x</a>"
                                   << "<a target=_blank href=x-new-window:0>x</a>"
                                   << "http://a/c";
    // An anchor without an href has nothing to record, so it is left alone.
    QTest::newRow("target without href") << "<a target=_blank name=n>x</a>"
                                         << "<a target=_blank name=n>x</a>"
                                         << "";
    // N counts marked links only, so the third anchor becomes x-new-window:1 because the
    // same-window link in between is skipped.
    QTest::newRow("counted in order, same-window links skipped")
        << "<a href=1 target=_blank>a</a><a href=2>b</a><a href=3 target=w>c</a>"
        << "<a href=x-new-window:0 target=_blank>a</a><a href=2>b</a>"
           "<a href=x-new-window:1 target=w>c</a>"
        << "1 3";
    // The tag name must be exactly "a", so abbr is not treated as an anchor.
    QTest::newRow("other tags untouched") << "<abbr target=_blank href=1>a</abbr>"
                                          << "<abbr target=_blank href=1>a</abbr>"
                                          << "";
}

void tst_Web::newWindowLinks()
{
    QFETCH(QString, html);
    QFETCH(QString, marked);
    QFETCH(QString, links);
    const MarkedMarkup out = MarkNewWindowLinks(html);
    QCOMPARE(out.html, marked);
    QStringList got;
    // The recorded addresses are joined with single spaces so they can be compared with the links
    // column.
    for (const QUrl &url : out.newWindowLinks)
        got.append(url.toString());
    QCOMPARE(got.join(QLatin1Char(' ')), links);
}

void tst_Web::layoutBudget_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");

    using namespace LayoutBudget;
    auto times = [](const QString &piece, int count) { return piece.repeated(count); };
    const QString open = QStringLiteral("<table><tr><td>");
    const QString close = QStringLiteral("</td></tr></table>");
    // Each tag dropped for going past the depth limit is replaced by one space, so flattening
    // <table><tr><td> leaves exactly these three spaces.
    const QString spaces3 = QStringLiteral("   ");

    // A '>' inside a quoted attribute, a bare '<' in text and entities pass through unchanged.
    QTest::newRow("ordinary markup kept")
        << QStringLiteral("<!DOCTYPE html><p class=\"a>b\">x &lt; y</p> 1 < 2 <br/>")
        << QStringLiteral("<!DOCTYPE html><p class=\"a>b\">x &lt; y</p> 1 < 2 <br/>");
    QTest::newRow("tables as deep as allowed kept")
        << times(open, MaxTableDepth) + QStringLiteral("x") + times(close, MaxTableDepth)
        << times(open, MaxTableDepth) + QStringLiteral("x") + times(close, MaxTableDepth);
    // With MaxTableDepth + 2 levels, the two innermost opening triples become six spaces, and so
    // do their two matching closing triples.
    QTest::newRow("deeper tables flattened, content kept")
        << times(open, MaxTableDepth + 2) + QStringLiteral("x") + times(close, MaxTableDepth + 2)
        << times(open, MaxTableDepth) + times(spaces3, 2) + QStringLiteral("x") +
               times(spaces3, 2) + times(close, MaxTableDepth);
    // The first closing triple matches the flattened level and is blanked; once every open table
    // has closed, depth is back to zero, so the later table is kept.
    QTest::newRow("depth counted again after a flattened table")
        << times(open, MaxTableDepth + 1) + times(close, MaxTableDepth + 1) + open +
               QStringLiteral("y")
        << times(open, MaxTableDepth) + spaces3 + spaces3 + times(close, MaxTableDepth) + open +
               QStringLiteral("y");
    // A closing tag with no table open must not let a later table nest one level deeper.
    QTest::newRow("stray </table> buys no depth")
        << QStringLiteral("</table></TABLE>") + times(open, MaxTableDepth + 1) + QStringLiteral("x")
        << QStringLiteral("</table></TABLE>") + times(open, MaxTableDepth) + spaces3 +
               QStringLiteral("x");
    QTest::newRow("any letter case")
        << times(QStringLiteral("<TABLE><Tr><tD>"), MaxTableDepth + 1)
        << times(QStringLiteral("<TABLE><Tr><tD>"), MaxTableDepth) + spaces3;
    // The comment is removed from the output, while attribute values and script text pass through
    // without counting as tables, so MaxTableDepth tables after them are all kept.
    QTest::newRow("tags inside attribute values, comments and scripts are no tags")
        << QStringLiteral("<a title='<table>'>t</a>a<!-- <table><table> -->b"
                          "<script>if (a<table) x = '<table>';</script>") +
               times(open, MaxTableDepth) + QStringLiteral("z")
        << QStringLiteral("<a title='<table>'>t</a>ab"
                          "<script>if (a<table) x = '<table>';</script>") +
               times(open, MaxTableDepth) + QStringLiteral("z");
    // The '>' inside the quoted value does not end the tag, so the whole unterminated tag is
    // dropped.
    QTest::newRow("tag cut off by the end") << QStringLiteral("a<b c='>") << QStringLiteral("a");
    QTest::newRow("comment cut off by the end") << QStringLiteral("a<!-- b") << QStringLiteral("a");

    // Integer division gives the number of <i></i> pairs the budget allows.
    const int elements = MaxWork / ElementCost;
    QTest::newRow("elements up to the budget kept")
        << times(QStringLiteral("<i></i>"), elements) << times(QStringLiteral("<i></i>"), elements);
    // Once the budget is exceeded, the extra element and all that follows it, including the text
    // "tail", are dropped.
    QTest::newRow("elements past the budget dropped with what follows")
        << times(QStringLiteral("<i></i>"), elements + 1) + QStringLiteral("tail")
        << times(QStringLiteral("<i></i>"), elements);
    const int cells = MaxWork / TablePartCost;
    // Inside the table each row costs TablePartCost; with the <table> tag also charged, only cells
    // - 1 rows fit.
    QTest::newRow("a kept table's tags cost more")
        << QStringLiteral("<table>") + times(QStringLiteral("<tr></tr>"), cells)
        << QStringLiteral("<table>") + times(QStringLiteral("<tr></tr>"), cells - 1);
    const int characters = MaxWork / CharacterCost;
    // Text is charged per character and is cut at exactly the number of characters that fit.
    QTest::newRow("text past the budget cut")
        << QString(characters + 10, u'x') << QString(characters, u'x');
}

void tst_Web::layoutBudget()
{
    QFETCH(QString, html);
    QFETCH(QString, expected);
    const QString bounded = WithinLayoutBudget(html);
    // On a mismatch, the size and the first 300 characters are compared first so the failure
    // message stays short, and the full comparison then catches any later difference.
    if (bounded != expected) {
        QCOMPARE(bounded.size(), expected.size());
        QCOMPARE(bounded.left(300), expected.left(300));
        QCOMPARE(bounded, expected);
    }
}

// The moc include provides the meta-object that Q_OBJECT needs for a class declared inside this
// .cpp file.
QTEST_APPLESS_MAIN(tst_Web)
#include "tst_web.moc"
