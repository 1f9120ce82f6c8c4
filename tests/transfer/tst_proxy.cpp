#include "MissingPart.h"
#include "SquidProxy.h"
#include "StartDownload.h"
#include "TestServer.h"
#include "WindowsProxySettings.h"
#include "Wine.h"
#include "transfer/Download.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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
    void keptEntityTag_data();
    void keptEntityTag();
    void windowsSettings_data();
    void windowsSettings();

private:
    std::unique_ptr<SquidProxy> squid;
};

Q_DECLARE_METATYPE(TestServer::Resource)

void tst_Proxy::initTestCase()
{
    squid = std::make_unique<SquidProxy>();
    if (!squid->isRunning())
        return; // throughSquid skips, saying why
    qputenv("http_proxy", squid->url().toLatin1());
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
}

void tst_Proxy::cleanupTestCase()
{
    qunsetenv("http_proxy");
    squid.reset();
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

QTEST_GUILESS_MAIN(tst_Proxy)
#include "tst_proxy.moc"
