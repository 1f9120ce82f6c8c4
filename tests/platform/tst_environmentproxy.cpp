#include "platform/EnvironmentProxy.h"

#include <QHash>
#include <QTest>

// Which proxy the environment names for an address, as curl reads the variables: the program
// hands curl exactly this, and names it when a request through it fails.
class tst_EnvironmentProxy : public QObject
{
    Q_OBJECT

private slots:
    void proxyFor_data();
    void proxyFor();
    void ignoredVariable_data();
    void ignoredVariable();
};

namespace {

// NAME=value, separated by spaces, as a variable reader.
std::function<QByteArray(const char *)> reader(const QString &variables)
{
    QHash<QByteArray, QByteArray> environment;
    for (const QString &variable : variables.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        environment.insert(variable.section(QLatin1Char('='), 0, 0).toLatin1(),
                           variable.section(QLatin1Char('='), 1).toLatin1());
    return [environment](const char *name) { return environment.value(name); };
}

} // namespace

void tst_EnvironmentProxy::proxyFor_data()
{
    QTest::addColumn<QString>("variables"); // NAME=value, separated by spaces
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("proxy");

    const QString maker = QStringLiteral("http://www.quarvo.net/update/norvel.htm");
    const QString secure = QStringLiteral("https://www.quarvo.net/update/norvel.htm");
    const QByteArray p = "http://proxy:3128";
    QTest::newRow("none set") << QString() << maker << QByteArray();
    QTest::newRow("http_proxy") << "http_proxy=http://proxy:3128" << maker << p;
    QTest::newRow("without a scheme is http") << "http_proxy=proxy:3128" << maker << p;
    QTest::newRow("another scheme kept")
        << "http_proxy=socks5h://proxy:1080" << maker << QByteArray("socks5h://proxy:1080");
    QTest::newRow("HTTP_PROXY in capitals is not read")
        << "HTTP_PROXY=http://proxy:3128" << maker << QByteArray();
    QTest::newRow("http_proxy is not for https")
        << "http_proxy=http://proxy:3128" << secure << QByteArray();
    QTest::newRow("https_proxy") << "https_proxy=http://proxy:3128" << secure << p;
    QTest::newRow("HTTPS_PROXY") << "HTTPS_PROXY=http://proxy:3128" << secure << p;
    QTest::newRow("all_proxy") << "all_proxy=http://proxy:3128" << maker << p;
    QTest::newRow("ALL_PROXY") << "ALL_PROXY=http://proxy:3128" << secure << p;
    QTest::newRow("the scheme's own first")
        << "all_proxy=http://other:1 http_proxy=http://proxy:3128" << maker << p;
    QTest::newRow("no_proxy names the host")
        << "http_proxy=proxy:3128 no_proxy=www.quarvo.net" << maker << QByteArray();
    QTest::newRow("no_proxy names its domain")
        << "http_proxy=proxy:3128 no_proxy=localhost,quarvo.net" << maker << QByteArray();
    QTest::newRow("a leading dot is the same")
        << "http_proxy=proxy:3128 no_proxy=.quarvo.net" << maker << QByteArray();
    QTest::newRow("NO_PROXY") << "http_proxy=proxy:3128 NO_PROXY=quarvo.net" << maker
                              << QByteArray();
    QTest::newRow("no_proxy * is every host")
        << "http_proxy=proxy:3128 no_proxy=*" << maker << QByteArray();
    QTest::newRow("a name that only ends alike")
        << "http_proxy=proxy:3128 no_proxy=arvo.net" << maker << p;
    QTest::newRow("no_proxy in any letter case")
        << "http_proxy=proxy:3128 no_proxy=WWW.Quarvo.NET" << maker << QByteArray();
    QTest::newRow("an address") << "http_proxy=proxy:3128 no_proxy=127.0.0.1"
                                << "http://127.0.0.1:8765/x" << QByteArray();
    QTest::newRow("an address range") << "http_proxy=proxy:3128 no_proxy=10.0.0.0/8"
                                      << "http://10.20.30.40/x" << QByteArray();
    QTest::newRow("outside the range") << "http_proxy=proxy:3128 no_proxy=10.0.0.0/8"
                                       << "http://11.0.0.1/x" << p;
    QTest::newRow("an IPv6 address") << "http_proxy=proxy:3128 no_proxy=[::1]"
                                     << "http://[::1]:8765/x" << QByteArray();
}

void tst_EnvironmentProxy::proxyFor()
{
    QFETCH(QString, variables);
    QFETCH(QString, url);
    QFETCH(QByteArray, proxy);
    QCOMPARE(EnvironmentProxyFor(QUrl(url), reader(variables)), proxy);
}

// HTTP_PROXY in capitals is passed over, as curl passes it over; a failure names it, since
// whoever set it meant a proxy.
void tst_EnvironmentProxy::ignoredVariable_data()
{
    QTest::addColumn<QString>("variables");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("ignored");

    const QString maker = QStringLiteral("http://www.quarvo.net/update/norvel.htm");
    QTest::newRow("HTTP_PROXY alone")
        << "HTTP_PROXY=http://proxy:3128" << maker << QByteArray("HTTP_PROXY");
    QTest::newRow("beside http_proxy, which is used")
        << "HTTP_PROXY=http://a:1 http_proxy=http://proxy:3128" << maker << QByteArray();
    QTest::newRow("not for https") << "HTTP_PROXY=http://proxy:3128"
                                   << "https://www.quarvo.net/x" << QByteArray();
    QTest::newRow("none set") << QString() << maker << QByteArray();
}

void tst_EnvironmentProxy::ignoredVariable()
{
    QFETCH(QString, variables);
    QFETCH(QString, url);
    QFETCH(QByteArray, ignored);
    QCOMPARE(IgnoredProxyVariable(QUrl(url), reader(variables)), ignored);
}

QTEST_APPLESS_MAIN(tst_EnvironmentProxy)
#include "tst_environmentproxy.moc"
