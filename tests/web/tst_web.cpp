#include "platform/CodePage936.h"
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
};

void tst_Web::webScheme_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("web");
    QTest::newRow("http") << "http://a/x" << true;
    QTest::newRow("https") << "https://a/x" << true;
    QTest::newRow("upper case") << "HTTPS://a/x" << true;
    QTest::newRow("ftp") << "ftp://a/x" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("data") << "data:text/html,hi" << false;
    QTest::newRow("relative") << "/about.htm" << false;
    QTest::newRow("scheme-relative") << "//a/x" << false;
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

    const QString chinese = QStringLiteral("更新说明");
    const QByteArray gbk = EncodeCodePage936(chinese);
    const QByteArray utf8 = chinese.toUtf8();
    const QByteArray metaUtf8 = "<meta charset=\"utf-8\">";

    QTest::newRow("header") << QByteArray("text/html; charset=UTF-8") << utf8 << QByteArray("UTF-8")
                            << chinese;
    QTest::newRow("header, quoted, odd spacing")
        << QByteArray("text/html;Charset = 'utf-8'") << utf8 << QByteArray("utf-8") << chinese;
    QTest::newRow("meta tag") << QByteArray("text/html") << metaUtf8 + utf8 << QByteArray("utf-8")
                              << QString::fromUtf8(metaUtf8) + chinese;
    QTest::newRow("header wins over meta")
        << QByteArray("text/html; charset=gbk") << QByteArray("<meta charset=utf-8>") + gbk
        << QByteArray("gbk") << QStringLiteral("<meta charset=utf-8>") + chinese;
    QTest::newRow("meta beyond the first 1024 bytes is not read")
        << QByteArray() << QByteArray(1024, ' ') + metaUtf8 << QByteArray()
        << QString(1024, QLatin1Char(' ')) + QString::fromUtf8(metaUtf8);
    QTest::newRow("none: code page 936")
        << QByteArray("text/html") << gbk << QByteArray() << chinese;
    QTest::newRow("none: 0x80 is the euro sign as in code page 936")
        << QByteArray() << QByteArray("\x80") << QByteArray() << QStringLiteral("€");
    QTest::newRow("declared GB2312: read as code page 936, 0x80 the euro sign")
        << QByteArray("text/html; charset=GB2312") << gbk + "\x80" << QByteArray("GB2312")
        << chinese + QStringLiteral("€");
    QTest::newRow("unknown: code page 936") << QByteArray("text/html; charset=x-no-such-set") << gbk
                                            << QByteArray("x-no-such-set") << chinese;
}

void tst_Web::pageCharset()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, declared);
    QFETCH(QString, text);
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
    for (const char *target : {"_self", "_top", "_parent", ""}) {
        const QString html =
            QStringLiteral("<a target=\"%1\" href=\"http://a/\">x</a>").arg(QLatin1String(target));
        QTest::addRow("target \"%s\" stays", target) << html << html << "";
    }
    QTest::newRow("_blank") << "<a href=\"http://a/\" target=\"_blank\">x</a>"
                            << "<a href=\"x-new-window:0\" target=\"_blank\">x</a>"
                            << "http://a/";
    QTest::newRow("named window, upper-case tag, single quotes")
        << "<A TARGET=other HREF='http://a/b'>x</A>"
        << "<A TARGET=other HREF='x-new-window:0'>x</A>"
        << "http://a/b";
    QTest::newRow("unquoted href") << "<a target=_blank href=http://a/c>x</a>"
                                   << "<a target=_blank href=x-new-window:0>x</a>"
                                   << "http://a/c";
    QTest::newRow("target without href") << "<a target=_blank name=n>x</a>"
                                         << "<a target=_blank name=n>x</a>"
                                         << "";
    QTest::newRow("counted in order, same-window links skipped")
        << "<a href=1 target=_blank>a</a><a href=2>b</a><a href=3 target=w>c</a>"
        << "<a href=x-new-window:0 target=_blank>a</a><a href=2>b</a>"
           "<a href=x-new-window:1 target=w>c</a>"
        << "1 3";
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
    for (const QUrl &url : out.newWindowLinks)
        got.append(url.toString());
    QCOMPARE(got.join(QLatin1Char(' ')), links);
}

QTEST_APPLESS_MAIN(tst_Web)
#include "tst_web.moc"
