#include "KerberosRealm.h"
#include "MissingPart.h"
#include "SquidProxy.h"
#include "StartDownload.h"
#include "TestServer.h"
#include "WindowsProxySettings.h"
#include "Wine.h"
#include "transfer/Download.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <optional>

using namespace Qt::StringLiterals;

// Downloads through a real Squid on loopback, found through the platform's proxy settings
// (http_proxy), as the program finds a user's proxy; and on Windows through the proxy that
// Windows' own settings name.
class tst_Proxy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void throughSquid_data();
    void throughSquid();
    void httpsThroughProxy_data();
    void httpsThroughProxy();
    void tunnelRefused();
    void capitalHttpProxyIsNamed();
    void signIn_data();
    void signIn();
    void keptEntityTag_data();
    void keptEntityTag();
    void windowsSettings_data();
    void windowsSettings();
    void windowsSignIn_data();
    void windowsSignIn();

private:
    using Scheme = SquidProxy::SignIn::Scheme;
    // The proxy that asks for scheme, started at its first row (at each, for Negotiate).
    SquidProxy *signInProxy(Scheme scheme);

    std::unique_ptr<SquidProxy> squid;
    std::unique_ptr<KerberosRealm> realm;
    std::map<Scheme, std::unique_ptr<SquidProxy>> signInProxies;
};

namespace {

// Who signs in: the user and password in the proxy's address, the logged-on user (no user in
// the address; a Kerberos ticket of the user the proxy lets in), no one (neither), or the wrong
// one (a wrong password in the address; for Kerberos, the ticket of a user the proxy does not let
// in).
enum class Credentials
{
    InAddress,
    LoggedOn,
    None,
    Wrong
};

const QString Password = QStringLiteral("s3cr3t@Pw");
const QString Realm = QString::fromLatin1(KerberosRealm::Name);

// Runs download of url to completion or failure; true when it completed.
bool runDownload(Download &download, const QString &url, const QString &folder)
{
    QSignalSpy completed(&download, &Download::completed);
    QSignalSpy failed(&download, &Download::failed);
    if (!startDownload(download, url, folder, QStringLiteral("pkg.exe")))
        return false;
    if (!QTest::qWaitFor([&] { return completed.count() + failed.count() > 0; }, 20000))
        return false;
    return completed.count() == 1 && failed.isEmpty();
}

std::string randomBody(int bytes)
{
    std::string body(static_cast<size_t>(bytes), '\0');
    QRandomGenerator gen(11);
    for (char &c : body)
        c = static_cast<char>(gen.bounded(256));
    return body;
}

} // namespace

Q_DECLARE_METATYPE(SquidProxy::SignIn::Scheme)
Q_DECLARE_METATYPE(Credentials)

Q_DECLARE_METATYPE(TestServer::Resource)

void tst_Proxy::initTestCase()
{
    // The realm's users: the one the Kerberos proxy lets in, and another.
    QElapsedTimer clock;
    clock.start();
    realm =
        std::make_unique<KerberosRealm>(QStringList{u"alice=alice-krb-pw"_s, u"bob=bob-krb-pw"_s});
    qInfo("Kerberos realm %s in %lld ms", realm->isRunning() ? "up" : "not up", clock.elapsed());
    // libcurl's Kerberos (GSS-API) in this process reads the realm's configuration, never the
    // machine's.
    if (realm->isRunning())
        qputenv("KRB5_CONFIG", realm->configFile().toLocal8Bit());
    squid = std::make_unique<SquidProxy>();
    if (!squid->isRunning())
        return; // throughSquid skips, saying why
    qputenv("http_proxy", squid->url().toLatin1());
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    qunsetenv("https_proxy");
    qunsetenv("HTTPS_PROXY");
    qunsetenv("all_proxy");
    qunsetenv("ALL_PROXY");
}

void tst_Proxy::cleanupTestCase()
{
    qunsetenv("http_proxy");
    qunsetenv("https_proxy");
    signInProxies.clear();
    squid.reset();
    realm.reset();
}

void tst_Proxy::throughSquid_data()
{
    QTest::addColumn<TestServer::Resource>("resource");
    QTest::addColumn<QStringList>("ranges"); // as the server saw them, in order
    QTest::addColumn<int>("retries");

    std::string body(2 * 1024 * 1024, '\0');
    QRandomGenerator gen(7);
    for (char &c : body)
        c = static_cast<char>(gen.bounded(256));
    TestServer::Resource whole;
    whole.body = body;
    QTest::newRow("whole package") << whole << QStringList{QString()} << 0;

    TestServer::Resource cut = whole;
    // Below the download's read-buffer size, so that all of it reaches the download before the
    // close does.
    cut.cuts = {{0, 200000}};
    QTest::newRow("cut once, resumed through the proxy")
        << cut << QStringList{QString(), QStringLiteral("bytes=200000-")} << 1;
}

void tst_Proxy::throughSquid()
{
    if (!squid->isRunning())
        SKIP_FOR_MISSING_PART(QStringLiteral("no proxy to test with: ") + squid->whyNot());
    QFETCH(TestServer::Resource, resource);
    QFETCH(QStringList, ranges);
    QFETCH(int, retries);

    TestServer server;
    server.serve("/pkg.exe", resource);
    QTemporaryDir dir;
    Download download;
    download.setRetryWait(10);
    QSignalSpy completed(&download, &Download::completed);
    QSignalSpy failed(&download, &Download::failed);
    QSignalSpy retrying(&download, &Download::retrying);

    QVERIFY(startDownload(download, server.url("/pkg.exe"), dir.path(), QStringLiteral("pkg.exe")));
    QVERIFY(QTest::qWaitFor([&] { return completed.count() + failed.count() > 0; }, 20000));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(retrying.count(), retries);

    QFile file(dir.filePath(QStringLiteral("pkg.exe")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == QByteArray::fromStdString(resource.body));

    // Every request came through Squid, which names itself in Via.
    const std::vector<std::string> via = server.requestHeader("/pkg.exe", "Via");
    QVERIFY(!via.empty());
    for (const std::string &v : via)
        QVERIFY2(QString::fromStdString(v).contains(QLatin1String("squid")), v.c_str());
    QStringList asked;
    for (const std::string &range : server.requestHeader("/pkg.exe", "Range")) {
        if (asked.isEmpty() || asked.constLast() != QString::fromStdString(range))
            asked << QString::fromStdString(range);
    }
    QCOMPARE(asked, ranges);
    QVERIFY(!squid->accessLog().isEmpty());
}

// https through a proxy that asks for nothing: curl's tunnel (CONNECT), whose "200 Connection
// established" is the proxy's and not the server's answer; and a package redirected from http to
// an https mirror, the second request through the tunnel.
void tst_Proxy::httpsThroughProxy_data()
{
    QTest::addColumn<bool>("redirected");
    QTest::newRow("https") << false;
    QTest::newRow("http redirected to https") << true;
}

void tst_Proxy::httpsThroughProxy()
{
    if (!squid->isRunning())
        SKIP_FOR_MISSING_PART(QStringLiteral("no proxy to test with: ") + squid->whyNot());
    if (!TestServer::tlsUnavailable().isEmpty())
        QSKIP(qPrintable(TestServer::tlsUnavailable()));
    QFETCH(bool, redirected);
    qputenv("https_proxy", squid->url().toLatin1());
    const auto restore = qScopeGuard([] { qunsetenv("https_proxy"); });

    TestServer mirror(TestServer::Transport::Tls);
    const std::string body = randomBody(300000);
    mirror.serve("/pkg.exe", body);
    TestServer site;
    site.route("/pkg.exe", [&](const TestServer::Request &, TestServer::Response &response) {
        response.status = 302;
        response.headers.push_back({"Location", mirror.url("/pkg.exe").toStdString()});
    });
    QTemporaryDir dir;
    Download download;
    download.setCertificateAuthorityFile(TestServer::certificateAuthorityFile());
    const QString url = redirected ? site.url("/pkg.exe") : mirror.url("/pkg.exe");
    QVERIFY2(runDownload(download, url, dir.path()), qPrintable(download.failureCause()));
    QFile file(dir.filePath(QStringLiteral("pkg.exe")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == QByteArray::fromStdString(body));
    QCOMPARE(mirror.hits("/pkg.exe"), 1);
    // The program names itself, for proxies that let known programs through.
    const std::vector<std::string> agent = mirror.requestHeader("/pkg.exe", "User-Agent");
    QCOMPARE(agent.size(), size_t(1));
    QVERIFY2(QRegularExpression(u"^norvel-dl/\\d+\\.\\d+$"_s)
                 .match(QString::fromStdString(agent.front()))
                 .hasMatch(),
             agent.front().c_str());
    // Through the proxy: curl was given it (Squid logs a tunnel only once it is closed).
    QCOMPARE(download.proxy(), squid->url().toLatin1());
}

// A proxy that refuses the tunnel is told as the proxy, with its status: not the server's
// answer, not a broken connection. The proxy here is the loopback server, which answers
// CONNECT, as any method but GET, with 405.
void tst_Proxy::tunnelRefused()
{
#ifdef Q_OS_WIN
    QSKIP("Windows' proxy comes from its Internet settings, not https_proxy");
#else
    TestServer proxy;
    qputenv("https_proxy", proxy.url("").toLatin1());
    const auto restore = qScopeGuard([] { qunsetenv("https_proxy"); });
    const int port = TestServer::deadPort();
    QTemporaryDir dir;
    Download download;
    QSignalSpy failed(&download, &Download::failed);
    QVERIFY(!runDownload(download, u"https://127.0.0.1:%1/pkg.exe"_s.arg(port), dir.path()));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toInt(), int(Download::CannotDownload));
    QCOMPARE(failed.at(0).at(1).toInt(), 405);
    QCOMPARE(download.failureCause(),
             u"the proxy refused the tunnel to 127.0.0.1:%1 (HTTP 405)"_s.arg(port));
#endif
}

// HTTP_PROXY in capitals is not used, as curl does not use it; a connection that fails without
// a proxy names it, since whoever set it meant one.
void tst_Proxy::capitalHttpProxyIsNamed()
{
#ifdef Q_OS_WIN
    QSKIP("Windows' proxy comes from its Internet settings, not the environment");
#else
    const QByteArray oldHttp = qgetenv("http_proxy");
    const auto restore = qScopeGuard([&] {
        qputenv("http_proxy", oldHttp);
        qunsetenv("HTTP_PROXY");
    });
    qunsetenv("http_proxy");
    qputenv("HTTP_PROXY", "http://alice:s3cr3t@127.0.0.1:3128");
    QTemporaryDir dir;
    Download download;
    const QString url = u"http://127.0.0.1:%1/pkg.exe"_s.arg(TestServer::deadPort());
    QVERIFY(!runDownload(download, url, dir.path()));
    QCOMPARE(download.proxy(), QByteArray());
    QCOMPARE(download.failureCause(),
             u"connection refused; HTTP_PROXY is set but not used, as curl does not use it"_s);
#endif
}

SquidProxy *tst_Proxy::signInProxy(Scheme scheme)
{
    std::unique_ptr<SquidProxy> &proxy = signInProxies[scheme];
    // A connection that Kerberos signed in (or failed to) stays so, in Squid and in the
    // process's pool of connections that curl keeps for the next download to the same proxy:
    // each row meets a Kerberos proxy of its own.
    if (proxy && scheme != Scheme::Negotiate)
        return proxy.get();
    proxy.reset();
    SquidProxy::SignIn signIn;
    signIn.scheme = scheme;
    signIn.password = Password;
    switch (scheme) {
    case Scheme::Basic:
        signIn.user = QStringLiteral("alice");
        break;
    case Scheme::Ntlm:
        signIn.user = QStringLiteral("CORP\\alice");
        break;
    case Scheme::Negotiate:
        signIn.user = QStringLiteral("alice@") + Realm;
        signIn.environment = realm->serviceEnvironment();
        break;
    }
    proxy = std::make_unique<SquidProxy>(signIn);
    return proxy.get();
}

// Each sign-in the program makes, against a real Squid with its own checkers, over http and over
// https (the sign-in is then the tunnel's, CONNECT's): the user in the proxy's address signs in
// with the scheme the proxy asks for; without one, the logged-on user with the Kerberos ticket
// (Negotiate alone: NTLM or Basic without a password is no sign-in); whatever is refused fails
// with a cause that names the scheme and the user, never the password.
void tst_Proxy::signIn_data()
{
    QTest::addColumn<Scheme>("scheme");
    QTest::addColumn<Credentials>("credentials");
    QTest::addColumn<bool>("https");
    QTest::addColumn<QString>("cause"); // empty: the package arrives

    const QString asks = QStringLiteral("the proxy asks for a password (HTTP 407)");
    const QString refused = QStringLiteral("the proxy did not accept the sign-in (%1 as %2)");
    const struct
    {
        const char *name;
        Scheme scheme;
        Credentials credentials;
        QString cause;
    } rows[] = {
        {"Basic, user in the address", Scheme::Basic, Credentials::InAddress, {}},
        {"Basic, logged-on user", Scheme::Basic, Credentials::LoggedOn, asks},
        {"Basic, none", Scheme::Basic, Credentials::None, asks},
        {"Basic, wrong password", Scheme::Basic, Credentials::Wrong,
         refused.arg(u"Basic"_s, u"alice"_s)},
        {"NTLM, user in the address", Scheme::Ntlm, Credentials::InAddress, {}},
        {"NTLM, logged-on user", Scheme::Ntlm, Credentials::LoggedOn, asks},
        {"NTLM, none", Scheme::Ntlm, Credentials::None, asks},
        {"NTLM, wrong password", Scheme::Ntlm, Credentials::Wrong,
         refused.arg(u"NTLM"_s, u"CORP\\alice"_s)},
        // Kerberos signs in with a ticket: a password in the address is not one.
        {"Negotiate, user in the address", Scheme::Negotiate, Credentials::InAddress,
         refused.arg(u"Negotiate"_s, u"alice"_s)},
        {"Negotiate, none", Scheme::Negotiate, Credentials::None,
         refused.arg(u"Negotiate"_s, u"the logged-on user"_s)},
        {"Negotiate, another user's ticket", Scheme::Negotiate, Credentials::Wrong,
         refused.arg(u"Negotiate"_s, u"the logged-on user"_s)},
        {"Negotiate, logged-on user", Scheme::Negotiate, Credentials::LoggedOn, {}},
    };
    for (const auto &row : rows) {
        for (const bool https : {false, true}) {
            QTest::addRow("%s, %s", row.name, https ? "https" : "http")
                << row.scheme << row.credentials << https << row.cause;
        }
    }
}

void tst_Proxy::signIn()
{
#ifdef Q_OS_WIN
    QSKIP("Squid and the KDC are Linux programs; under Wine the sign-in is Windows' own");
#else
    QFETCH(Scheme, scheme);
    QFETCH(Credentials, credentials);
    QFETCH(bool, https);
    QFETCH(QString, cause);
    if (https && !TestServer::tlsUnavailable().isEmpty())
        QSKIP(qPrintable(TestServer::tlsUnavailable()));
    if (!realm->isRunning() &&
        (scheme == Scheme::Negotiate || credentials == Credentials::LoggedOn))
        SKIP_FOR_MISSING_PART(QStringLiteral("no Kerberos realm to sign in to: ") +
                              realm->whyNot());
    SquidProxy *proxy = signInProxy(scheme);
    if (!proxy->isRunning())
        SKIP_FOR_MISSING_PART(QStringLiteral("no proxy to sign in to: ") + proxy->whyNot());

    QString userInfo;
    const QString user = scheme == Scheme::Ntlm ? u"CORP%5Calice"_s : u"alice"_s;
    const QString encodedPassword = QString::fromLatin1(QUrl::toPercentEncoding(Password));
    if (credentials == Credentials::InAddress)
        userInfo = user + u':' + encodedPassword + u'@';
    else if (credentials == Credentials::Wrong && scheme != Scheme::Negotiate)
        userInfo = user + u":wrong-pw@"_s;
    // Kerberos has the name "localhost" for the proxy's service; the proxy listens on its
    // address.
    const QByteArray address =
        (u"http://"_s + userInfo + u"localhost:"_s + proxy->url().section(u':', -1)).toLatin1();
    QString tickets = realm->isRunning() ? realm->emptyTicketCache() : QString();
    if (realm->isRunning() && credentials == Credentials::LoggedOn)
        tickets = realm->ticketCache(u"alice"_s);
    else if (realm->isRunning() && credentials == Credentials::Wrong && scheme == Scheme::Negotiate)
        tickets = realm->ticketCache(u"bob"_s);
    if (realm->isRunning() && tickets.isEmpty())
        QFAIL(qPrintable(realm->whyNot()));
    const QByteArray oldHttp = qgetenv("http_proxy");
    const auto restore = qScopeGuard([&] {
        qputenv("http_proxy", oldHttp);
        qunsetenv("https_proxy");
        qunsetenv("KRB5CCNAME");
    });
    qputenv(https ? "https_proxy" : "http_proxy", address);
    qputenv("KRB5CCNAME", tickets.toLocal8Bit());

    TestServer server(https ? TestServer::Transport::Tls : TestServer::Transport::Plain);
    const std::string body = randomBody(300000);
    server.serve("/pkg.exe", body);
    QTemporaryDir dir;
    Download download;
    download.setCertificateAuthorityFile(TestServer::certificateAuthorityFile());
    QElapsedTimer clock;
    clock.start();
    const bool completed = runDownload(download, server.url("/pkg.exe"), dir.path());
    qInfo("%s in %lld ms", completed ? "completed" : "failed", clock.elapsed());
    const QString log = proxy->accessLog().join(u'\n');
    if (cause.isEmpty()) {
        QVERIFY2(completed, qPrintable(download.failureCause() + u'\n' + log));
        QFile file(dir.filePath(QStringLiteral("pkg.exe")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == QByteArray::fromStdString(body));
        QCOMPARE(server.hits("/pkg.exe"), 1);
    } else {
        QVERIFY2(!completed, qPrintable(log));
        QCOMPARE(download.failureCause(), cause);
        QCOMPARE(server.hits("/pkg.exe"), 0);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("pkg.exe"))));
        QVERIFY2(log.contains(u"/407 "_s), qPrintable(log));
    }
    QVERIFY(!download.failureCause().contains(u"s3cr3t"_s));
    QVERIFY(!download.failureCause().contains(u"wrong-pw"_s));
#endif
}

// A download asked with a time and the entity tag kept with the file: through a proxy (where a
// shared cache joins many machines' checks only when they carry no If-None-Match) by the time
// alone, the tag reading the 304; direct, by both. A 304 with another tag is a changed file,
// fetched whole without a condition.
void tst_Proxy::keptEntityTag_data()
{
    QTest::addColumn<bool>("direct");
    QTest::addColumn<QByteArray>("serverTag"); // the server's file's; its time is the one asked
    QTest::addColumn<bool>("fetched");         // completed(), else notModified()
    QTest::addColumn<QStringList>("asked");    // each request's If-None-Match, "-" for none

    const QByteArray kept = R"("v1")";
    const QByteArray weak = R"(W/"v1")";
    const QByteArray other = R"("v0")";
    const QString none = QStringLiteral("-");
    QTest::newRow("through the proxy, the kept tag: not modified")
        << false << kept << false << QStringList{none};
    QTest::newRow("through the proxy, the kept tag marked weak: not modified")
        << false << weak << false << QStringList{none};
    QTest::newRow("through the proxy, another tag: fetched whole")
        << false << other << true << QStringList{none, none};
    QTest::newRow("direct, the kept tag: asked by it")
        << true << kept << false << QStringList{QString::fromLatin1(kept)};
    QTest::newRow("direct, another tag: fetched")
        << true << other << true << QStringList{QString::fromLatin1(kept)};
}

void tst_Proxy::keptEntityTag()
{
    if (!squid->isRunning())
        SKIP_FOR_MISSING_PART(QStringLiteral("no proxy to test with: ") + squid->whyNot());
    QFETCH(bool, direct);
    QFETCH(QByteArray, serverTag);
    QFETCH(bool, fetched);
    QFETCH(QStringList, asked);

    const std::string time = "Sat, 12 Dec 2026 08:00:00 GMT";
    const std::string tag = serverTag.toStdString();
    TestServer server;
    // Answers as a file server does: by the tag when one is asked, else by the time.
    server.route("/pkg.exe", [=](const TestServer::Request &req, TestServer::Response &res) {
        res.setHeader("ETag", tag);
        res.setHeader("Last-Modified", time);
        const std::string noneMatch = req.header("If-None-Match");
        const bool same =
            !noneMatch.empty() ? noneMatch == tag : req.header("If-Modified-Since") == time;
        if (same)
            res.status = 304;
        else
            res.setContent("the server's file", "application/octet-stream");
    });
    if (direct)
        qputenv("no_proxy", "127.0.0.1");
    const auto proxyAgain = qScopeGuard([] { qunsetenv("no_proxy"); });
    QTemporaryDir dir;
    Download download;
    QSignalSpy completed(&download, &Download::completed);
    QSignalSpy notModified(&download, &Download::notModified);
    QSignalSpy failed(&download, &Download::failed);
    download.setIfModifiedSince(QDateTime(QDate(2026, 12, 12), QTime(8, 0), Qt::UTC));
    download.setIfNoneMatch(R"("v1")");
    QVERIFY(startDownload(download, server.url("/pkg.exe"), dir.path(), QStringLiteral("pkg.exe")));
    QVERIFY(QTest::qWaitFor(
        [&] { return completed.count() + notModified.count() + failed.count() > 0; }, 20000));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(completed.count(), fetched ? 1 : 0);
    QCOMPARE(download.proxy().isEmpty(), direct);

    const std::vector<std::string> noneMatch = server.requestHeader("/pkg.exe", "If-None-Match");
    QStringList seen;
    for (const std::string &value : noneMatch)
        seen << (value.empty() ? QStringLiteral("-") : QString::fromStdString(value));
    QCOMPARE(seen, asked);
    // The time goes with the first request, and with no later one.
    const std::vector<std::string> since = server.requestHeader("/pkg.exe", "If-Modified-Since");
    QVERIFY(!since.empty() && since.front() == time);
    for (std::size_t i = 1; i < since.size(); ++i)
        QVERIFY(since[i].empty());
    QFile file(dir.filePath(QStringLiteral("pkg.exe")));
    QCOMPARE(file.exists(), fetched);
}

void tst_Proxy::windowsSettings_data()
{
    QTest::addColumn<bool>("bypassed");
    QTest::newRow("through the proxy set by hand") << false;
    QTest::newRow("the server in the bypass list: direct") << true;
}

// The proxy is a second loopback server, which answers a proxy's requests (the absolute form)
// from its own table: under Wine the test cannot start Squid, a Linux program.
void tst_Proxy::windowsSettings()
{
#ifndef Q_OS_WIN
    QSKIP("Windows' settings: on Linux the proxy comes from http_proxy (throughSquid)");
#else
    if (!runningUnderWine())
        QSKIP("would change this user's own Internet settings; runs under Wine only");
    QFETCH(bool, bypassed);
    TestServer origin;
    TestServer proxy;
    const std::string body(300000, 'p');
    origin.serve("/pkg.exe", body);
    proxy.serve("/pkg.exe", body);
    WindowsProxySettings settings("127.0.0.1:" + QByteArray::number(proxy.port()),
                                  bypassed
                                      ? QByteArray("127.0.0.1:" + QByteArray::number(origin.port()))
                                      : QByteArray("<local>"));
    QVERIFY(settings.isSet());

    QTemporaryDir dir;
    Download download;
    QSignalSpy completed(&download, &Download::completed);
    QSignalSpy failed(&download, &Download::failed);
    QVERIFY(startDownload(download, origin.url("/pkg.exe"), dir.path(), QStringLiteral("pkg.exe")));
    QVERIFY(QTest::qWaitFor([&] { return completed.count() + failed.count() > 0; }, 20000));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(proxy.hits("/pkg.exe"), bypassed ? 0 : 1);
    QCOMPARE(origin.hits("/pkg.exe"), bypassed ? 1 : 0);
    QFile file(dir.filePath(QStringLiteral("pkg.exe")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == QByteArray::fromStdString(body));
#endif
}

void tst_Proxy::windowsSignIn_data()
{
    // Names the proxy, "localhost:<port>"; with "_LOG", its access log.
    QTest::addColumn<QByteArray>("proxyVariable");
    QTest::addColumn<bool>("script"); // found through a PAC file, else set by hand
    QTest::addColumn<bool>("https");
    const std::pair<const char *, QByteArray> schemes[] = {
        {"NTLM", "NORVEL_TEST_NTLM_PROXY"}, {"Kerberos", "NORVEL_TEST_NEGOTIATE_PROXY"}};
    for (const auto &[scheme, variable] : schemes) {
        for (const bool script : {false, true}) {
            for (const bool https : {false, true}) {
                QTest::addRow("%s as the logged-on user, %s, %s", scheme,
                              script ? "through a PAC file" : "set by hand",
                              https ? "https" : "http")
                    << variable << script << https;
            }
        }
    }
}

// Signing in to a real Squid as the logged-on user, through SSPI, under Wine. Squid, the KDC
// and winbindd are Linux programs: scripts/wine-sign-in starts them outside Wine (the user's
// Kerberos ticket in KRB5CCNAME, the user's password kept by winbindd for Samba's ntlm_auth,
// which Wine's NTLM runs) and names the proxies in the environment. Each proxy lets in that one
// user and nobody else, so a download that completes through it has signed in.
void tst_Proxy::windowsSignIn()
{
#ifndef Q_OS_WIN
    QSKIP("SSPI is Windows'; on Linux the logged-on user signs in with a Kerberos ticket "
          "(signIn)");
#else
    if (!runningUnderWine())
        QSKIP("would change this user's own Internet settings; runs under Wine only");
    QFETCH(QByteArray, proxyVariable);
    QFETCH(bool, script);
    QFETCH(bool, https);
    // Set by scripts/wine-sign-in, all or none.
    const auto outside = [](const char *variable) {
        return u"%1 unset: Squid, the KDC, winbindd and the https server are Linux programs that "
               "scripts/wine-sign-in starts around the run; "_s.arg(QString::fromLatin1(variable)) +
               (qEnvironmentVariableIsSet("NORVEL_TEST_SIGN_IN_MISSING")
                    ? qEnvironmentVariable("NORVEL_TEST_SIGN_IN_MISSING")
                    : u"not run under it"_s);
    };
    const QByteArray proxy = qgetenv(proxyVariable.constData());
    if (proxy.isEmpty())
        QSKIP(qPrintable(outside(proxyVariable.constData())));

    // The server: over http one of this process's; over https the script's, named as its
    // certificate names it, since a server under Wine serves no TLS (Wine's Schannel).
    const std::string body = randomBody(300000);
    std::optional<TestServer> origin;
    QString url;
    QString target; // as the proxy's log names the server
    if (https) {
        const QString server = qEnvironmentVariable("NORVEL_TEST_TLS_ORIGIN");
        if (server.isEmpty())
            QSKIP(qPrintable(outside("NORVEL_TEST_TLS_ORIGIN")));
        const QString name = u"pkg-%1.exe"_s.arg(QRandomGenerator::global()->generate());
        QFile served(qEnvironmentVariable("NORVEL_TEST_TLS_ORIGIN_DIR") + u'\\' + name);
        QVERIFY2(served.open(QIODevice::WriteOnly), qPrintable(served.fileName()));
        QCOMPARE(served.write(body.data(), static_cast<qint64>(body.size())),
                 static_cast<qint64>(body.size()));
        served.close();
        url = server + u'/' + name;
        target = server.section(u"//"_s, 1);
    } else {
        origin.emplace();
        origin->serve("/pkg.exe", body);
        url = origin->url("/pkg.exe");
        target = u"127.0.0.1:%1"_s.arg(origin->port());
    }
    // The configuration script names the proxy by the name Kerberos has for its service.
    TestServer scripts;
    scripts.serve("/proxy.pac",
                  "function FindProxyForURL(url, host) { return \"PROXY " + proxy.toStdString() +
                      "\"; }\n",
                  "application/x-ns-proxy-autoconfig");
    WindowsProxySettings settings(script ? QByteArray() : proxy, QByteArray(),
                                  script ? scripts.url("/proxy.pac").toLatin1() : QByteArray());
    QVERIFY(settings.isSet());

    QTemporaryDir dir;
    Download download;
    download.setCertificateAuthorityFile(TestServer::certificateAuthorityFile());
    QElapsedTimer clock;
    clock.start();
    const bool completed = runDownload(download, url, dir.path());
    qInfo("%s in %lld ms", completed ? "signed in and fetched" : "failed", clock.elapsed());
    QVERIFY2(completed, qPrintable(download.failureCause()));
    QCOMPARE(scripts.hits("/proxy.pac") > 0, script);
    if (origin)
        QCOMPARE(origin->hits("/pkg.exe"), 1);
    // Through the proxy, signed in: Squid's access log (<variable>_LOG, a Windows path) has the
    // request or the tunnel to the server with the user it let in, never "-".
    QFile accessLog(qEnvironmentVariable((proxyVariable + "_LOG").constData()));
    QVERIFY2(accessLog.open(QIODevice::ReadOnly), qPrintable(accessLog.fileName()));
    const QString log = QString::fromUtf8(accessLog.readAll());
    const QRegularExpression signedIn(u"/200 .* (GET http://|CONNECT )%1\\S* [^-\\s]\\S* "_s.arg(
        QRegularExpression::escape(target)));
    QVERIFY2(signedIn.match(log).hasMatch(), qPrintable(log));
    QFile file(dir.filePath(QStringLiteral("pkg.exe")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == QByteArray::fromStdString(body));
#endif
}

QTEST_GUILESS_MAIN(tst_Proxy)
#include "tst_proxy.moc"
