#include "WindowsProxySettings.h"
#include "Wine.h"
#include "platform/SystemProxy.h"

#include <QTest>

// Which proxy the system's settings name for an address: the rule for a proxy set by hand in
// Windows' settings, everywhere, and the settings themselves as WinHTTP reads them, under Wine.
class tst_SystemProxy : public QObject
{
    Q_OBJECT

private slots:
    void manualProxy_data();
    void manualProxy();
    void windowsSettings_data();
    void windowsSettings();
};

void tst_SystemProxy::manualProxy_data()
{
    QTest::addColumn<QString>("proxies");
    QTest::addColumn<QString>("bypass");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("proxy"); // empty: direct

    const QString site = QStringLiteral("http://www.example.com/update/norvel.htm");
    const QString secure = QStringLiteral("https://www.example.com/pkg.exe");
    QTest::newRow("none set") << QString() << QString() << site << QByteArray();
    QTest::newRow("one for every scheme") << QStringLiteral("proxy.corp:3128") << QString() << site
                                          << QByteArray("http://proxy.corp:3128");
    QTest::newRow("one for every scheme, https") << QStringLiteral("proxy.corp:3128") << QString()
                                                 << secure << QByteArray("http://proxy.corp:3128");
    QTest::newRow("per scheme: http") << QStringLiteral("http=web:80;https=tls:443") << QString()
                                      << site << QByteArray("http://web:80");
    QTest::newRow("per scheme: https") << QStringLiteral("http=web:80;https=tls:443") << QString()
                                       << secure << QByteArray("http://tls:443");
    QTest::newRow("per scheme, separated by blanks")
        << QStringLiteral("http=web:80 https=tls:443") << QString() << secure
        << QByteArray("http://tls:443");
    QTest::newRow("per scheme, none for this one")
        << QStringLiteral("https=tls:443") << QString() << site << QByteArray();
    QTest::newRow("the scheme's own before the common one")
        << QStringLiteral("all:1;HTTP=web:2") << QString() << site << QByteArray("http://web:2");
    QTest::newRow("SOCKS only: direct")
        << QStringLiteral("socks=socks.corp:1080") << QString() << site << QByteArray();
    QTest::newRow("written with its scheme")
        << QStringLiteral("http://proxy.corp:8080/") << QString() << site
        << QByteArray("http://proxy.corp:8080");
    QTest::newRow("a SOCKS address for http: direct")
        << QStringLiteral("http=socks5://s:1080") << QString() << site << QByteArray();

    const QString proxy = QStringLiteral("proxy.corp:3128");
    QTest::newRow("bypass: the host")
        << proxy << QStringLiteral("www.example.com") << site << QByteArray();
    QTest::newRow("bypass: another host")
        << proxy << QStringLiteral("example.com") << site << QByteArray("http://proxy.corp:3128");
    QTest::newRow("bypass: a domain's hosts, any case")
        << proxy << QStringLiteral("intra;*.EXAMPLE.com") << site << QByteArray();
    QTest::newRow("bypass: addresses") << proxy << QStringLiteral("10.*;192.168.*")
                                       << QStringLiteral("http://10.1.2.3/a") << QByteArray();
    QTest::newRow("bypass: <local>, a plain name")
        << proxy << QStringLiteral("<local>") << QStringLiteral("http://fileserver/a")
        << QByteArray();
    QTest::newRow("bypass: <local>, a dotted name")
        << proxy << QStringLiteral("<local>") << site << QByteArray("http://proxy.corp:3128");
    QTest::newRow("bypass: host and port")
        << proxy << QStringLiteral("www.example.com:8080")
        << QStringLiteral("http://www.example.com:8080/") << QByteArray();
    QTest::newRow("bypass: host and another port")
        << proxy << QStringLiteral("www.example.com:8080") << site
        << QByteArray("http://proxy.corp:3128");
    QTest::newRow("bypass: host and https's own port")
        << proxy << QStringLiteral("www.example.com:443") << secure << QByteArray();
    QTest::newRow("bypass: host and http's own port, for https")
        << proxy << QStringLiteral("www.example.com:80") << secure
        << QByteArray("http://proxy.corp:3128");
    QTest::newRow("bypass: for https only") << proxy << QStringLiteral("https://www.example.com")
                                            << site << QByteArray("http://proxy.corp:3128");
    QTest::newRow("bypass: a wildcard is not a prefix")
        << proxy << QStringLiteral("*.example.com") << QStringLiteral("http://example.com.evil/")
        << QByteArray("http://proxy.corp:3128");
}

void tst_SystemProxy::manualProxy()
{
    QFETCH(QString, proxies);
    QFETCH(QString, bypass);
    QFETCH(QString, url);
    QFETCH(QByteArray, proxy);
    QCOMPARE(ManualProxyFor(proxies, bypass, QUrl(url)), proxy);
}

void tst_SystemProxy::windowsSettings_data()
{
    QTest::addColumn<QByteArray>("proxies");
    QTest::addColumn<QByteArray>("bypass");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("proxy");

    const QString site = QStringLiteral("http://www.example.com/update/norvel.htm");
    QTest::newRow("proxy by hand") << QByteArray("127.0.0.1:3128") << QByteArray() << site
                                   << QByteArray("http://127.0.0.1:3128");
    QTest::newRow("bypassed") << QByteArray("127.0.0.1:3128") << QByteArray("*.example.com") << site
                              << QByteArray();
    QTest::newRow("direct") << QByteArray() << QByteArray() << site << QByteArray();
}

void tst_SystemProxy::windowsSettings()
{
#ifndef Q_OS_WIN
    QSKIP("Windows' settings: on Linux the proxy comes from http_proxy, https_proxy and no_proxy "
          "(tst_environmentproxy; tst_proxy, through Squid)");
#else
    if (!runningUnderWine())
        QSKIP("would change this user's own Internet settings; runs under Wine only");
    QFETCH(QByteArray, proxies);
    QFETCH(QByteArray, bypass);
    QFETCH(QString, url);
    QFETCH(QByteArray, proxy);
    WindowsProxySettings settings(proxies, bypass);
    QVERIFY(settings.isSet());
    QCOMPARE(SystemProxyFor(QUrl(url)), proxy);
#endif
}

QTEST_APPLESS_MAIN(tst_SystemProxy)
#include "tst_systemproxy.moc"
