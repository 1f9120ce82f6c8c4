/*
 * Table-driven check of RedirectAllowed, which decides whether a download may follow a redirect
 * from one URL to another. Each data row pairs a source URL and a target URL with the expected
 * verdict, and redirectAllowed fetches the row and compares. The rows show that http and https
 * targets pass, except a step down from https to http, that scheme letter case does not matter,
 * and that ftp, file, data and scheme-relative targets are refused.
 */
#include "download/RedirectRule.h"

#include <QTest>
#include <QUrl>

class tst_RedirectRule : public QObject
{
    Q_OBJECT

private slots:
    void redirectAllowed_data();
    void redirectAllowed();
};

void tst_RedirectRule::redirectAllowed_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("http to http") << QStringLiteral("http://a/x") << QStringLiteral("http://b/y")
                                  << true;
    QTest::newRow("http to https")
        << QStringLiteral("http://a/x") << QStringLiteral("https://a/x") << true;
    QTest::newRow("https to https")
        << QStringLiteral("https://a/x") << QStringLiteral("https://b/y") << true;
    QTest::newRow("https to http")
        << QStringLiteral("https://a/x") << QStringLiteral("http://a/x") << false;
    QTest::newRow("upper-case scheme")
        << QStringLiteral("http://a/x") << QStringLiteral("HTTPS://a/x") << true;
    QTest::newRow("https to upper-case http")
        << QStringLiteral("https://a/x") << QStringLiteral("HTTP://a/x") << false;
    QTest::newRow("to ftp") << QStringLiteral("http://a/x") << QStringLiteral("ftp://a/x") << false;
    QTest::newRow("to file") << QStringLiteral("http://a/x") << QStringLiteral("file:///etc/passwd")
                             << false;
    QTest::newRow("to data") << QStringLiteral("http://a/x") << QStringLiteral("data:text/plain,hi")
                             << false;
    // A scheme-relative reference parsed on its own has an empty scheme, so it is judged without
    // borrowing the source's http and must be refused.
    QTest::newRow("to no scheme") << QStringLiteral("http://a/x") << QStringLiteral("//a/x")
                                  << false;
}

void tst_RedirectRule::redirectAllowed()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, allowed);
    QCOMPARE(RedirectAllowed(QUrl(from), QUrl(to)), allowed);
}

QTEST_APPLESS_MAIN(tst_RedirectRule)
#include "tst_redirectrule.moc"
