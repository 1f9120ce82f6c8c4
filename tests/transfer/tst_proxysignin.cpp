#include "transfer/ProxySignIn.h"

#include <QTest>
#include <curl/curl.h>

// How a download signs in to a proxy, and what a sign-in that did not succeed is called: the
// scheme and the user, never the password.
class tst_ProxySignIn : public QObject
{
    Q_OBJECT

private slots:
    void forProxy_data();
    void forProxy();
    void refusal_data();
    void refusal();
};

using System = ProxySignIn::System;
Q_DECLARE_METATYPE(ProxySignIn::System)

void tst_ProxySignIn::forProxy_data()
{
    QTest::addColumn<QByteArray>("proxy");
    QTest::addColumn<System>("system");
    QTest::addColumn<unsigned long>("schemes");
    QTest::addColumn<bool>("loggedOnUser");
    QTest::addColumn<QString>("user");

    const unsigned long any = CURLAUTH_ANY;
    QTest::newRow("a user in the address: any scheme")
        << QByteArray("http://alice:pw@proxy:3128") << System::Other << any << false
        << QStringLiteral("alice");
    QTest::newRow("a domain user, decoded")
        << QByteArray("http://CORP%5Calice:pw@proxy:3128") << System::Windows << any << false
        << QStringLiteral("CORP\\alice");
    QTest::newRow("no user, Linux: Kerberos alone")
        << QByteArray("http://proxy:3128") << System::Other
        << static_cast<unsigned long>(CURLAUTH_NEGOTIATE) << true << QString();
    QTest::newRow("no user, Windows: SSPI's Negotiate or NTLM")
        << QByteArray("http://proxy:3128") << System::Windows
        << static_cast<unsigned long>(CURLAUTH_NEGOTIATE | CURLAUTH_NTLM) << true << QString();
}

void tst_ProxySignIn::forProxy()
{
    QFETCH(QByteArray, proxy);
    QFETCH(System, system);
    QFETCH(unsigned long, schemes);
    QFETCH(bool, loggedOnUser);
    QFETCH(QString, user);
    const ProxySignIn signIn = ProxySignIn::forProxy(proxy, system);
    QCOMPARE(signIn.schemes, schemes);
    QCOMPARE(signIn.loggedOnUser, loggedOnUser);
    QCOMPARE(signIn.user, user);
}

void tst_ProxySignIn::refusal_data()
{
    QTest::addColumn<QByteArray>("proxy");
    QTest::addColumn<System>("system");
    QTest::addColumn<unsigned long>("offered");
    QTest::addColumn<unsigned long>("features");
    QTest::addColumn<QString>("cause");

    const unsigned long all =
        CURL_VERSION_NTLM | CURL_VERSION_SPNEGO | CURL_VERSION_GSSAPI | CURL_VERSION_KERBEROS5;
    const QByteArray alice = "http://CORP%5Calice:secret@proxy:3128";
    const QByteArray none = "http://proxy:3128";
    QTest::newRow("NTLM as the user in the address")
        << alice << System::Other << static_cast<unsigned long>(CURLAUTH_NTLM) << all
        << QStringLiteral("the proxy did not accept the sign-in (NTLM as CORP\\alice)");
    QTest::newRow("curl's choice among several: Negotiate first")
        << alice << System::Other
        << static_cast<unsigned long>(CURLAUTH_BASIC | CURLAUTH_NTLM | CURLAUTH_NEGOTIATE) << all
        << QStringLiteral("the proxy did not accept the sign-in (Negotiate as CORP\\alice)");
    QTest::newRow("Basic as the user in the address")
        << alice << System::Other << static_cast<unsigned long>(CURLAUTH_BASIC) << all
        << QStringLiteral("the proxy did not accept the sign-in (Basic as CORP\\alice)");
    QTest::newRow("Kerberos as the logged-on user")
        << none << System::Other << static_cast<unsigned long>(CURLAUTH_NEGOTIATE) << all
        << QStringLiteral("the proxy did not accept the sign-in (Negotiate as the logged-on user)");
    QTest::newRow("NTLM as the logged-on user, Windows")
        << none << System::Windows << static_cast<unsigned long>(CURLAUTH_NTLM)
        << static_cast<unsigned long>(CURL_VERSION_NTLM | CURL_VERSION_SSPI)
        << QStringLiteral("the proxy did not accept the sign-in (NTLM as the logged-on user)");
    QTest::newRow("Basic, no user: a password is wanted")
        << none << System::Other << static_cast<unsigned long>(CURLAUTH_BASIC) << all
        << QStringLiteral("the proxy asks for a password (HTTP 407)");
    QTest::newRow("NTLM, no user, Linux: no anonymous sign-in")
        << none << System::Other << static_cast<unsigned long>(CURLAUTH_NTLM) << all
        << QStringLiteral("the proxy asks for a password (HTTP 407)");
    QTest::newRow("nothing offered") << alice << System::Other << 0ul << all
                                     << QStringLiteral("the proxy asks for a password (HTTP 407)");
    QTest::newRow("a libcurl without NTLM")
        << alice << System::Other << static_cast<unsigned long>(CURLAUTH_NTLM) << 0ul
        << QStringLiteral("this libcurl cannot sign in with NTLM (HTTP 407)");
    QTest::newRow("a libcurl without GSS-API")
        << none << System::Other << static_cast<unsigned long>(CURLAUTH_NEGOTIATE)
        << static_cast<unsigned long>(CURL_VERSION_NTLM | CURL_VERSION_SPNEGO)
        << QStringLiteral("this libcurl cannot sign in with Negotiate (HTTP 407)");
    QTest::newRow("a libcurl without SPNEGO or NTLM, Windows")
        << none << System::Windows << static_cast<unsigned long>(CURLAUTH_NEGOTIATE | CURLAUTH_NTLM)
        << static_cast<unsigned long>(CURL_VERSION_SSPI)
        << QStringLiteral("this libcurl cannot sign in with Negotiate or NTLM (HTTP 407)");
}

void tst_ProxySignIn::refusal()
{
    QFETCH(QByteArray, proxy);
    QFETCH(System, system);
    QFETCH(unsigned long, offered);
    QFETCH(unsigned long, features);
    QFETCH(QString, cause);
    const QString said = ProxySignIn::forProxy(proxy, system).refusal(offered, features);
    QCOMPARE(said, cause);
    QVERIFY(!said.contains(QLatin1String("secret")));
}

QTEST_APPLESS_MAIN(tst_ProxySignIn)
#include "tst_proxysignin.moc"
