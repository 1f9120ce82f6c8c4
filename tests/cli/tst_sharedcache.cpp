#include "MakerSite.h"
#include "MissingPart.h"
#include "PackageBytes.h"
#include "SquidProxy.h"
#include "TestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using File = MakerSite::File;

// Many machines behind one cache: command-line clients (three, or ten) run at once through a real
// Squid set up with the lines the administrators' page gives (docs/squid-many-machines.conf), in
// front of the maker's site on 127.0.0.1. What the maker pays (its 200s per package), and what
// every client ends with.
class tst_SharedCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clientsBehindOneCache_data();
    void clientsBehindOneCache();

private:
    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    // Runs every client with args at once and waits for all of them.
    std::vector<Run> runClients(const QStringList &args, const QString &pageUrl);

    std::unique_ptr<SquidProxy> squid;
    std::vector<std::unique_ptr<QTemporaryDir>> folders; // one per client
    int rowNumber = 0;
};

namespace {

const int Timeout = 60000;

} // namespace

void tst_SharedCache::initTestCase()
{
    squid = std::make_unique<SquidProxy>(SquidProxy::Caching::Shared);
    if (!squid->isRunning())
        SKIP_FOR_MISSING_PART(QStringLiteral("no shared cache to test with: ") + squid->whyNot());
}

void tst_SharedCache::cleanupTestCase()
{
    squid.reset();
}

std::vector<tst_SharedCache::Run> tst_SharedCache::runClients(const QStringList &args,
                                                              const QString &pageUrl)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const auto &client : folders) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "no_proxy", "NO_PROXY"})
            env.remove(QLatin1String(name));
        env.insert(u"NORVEL_TEST_UPDATE_INFO_URL"_s, pageUrl);
        // Every request goes through the cache, loopback ones included.
        env.insert(u"http_proxy"_s, squid->url());
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(client->path());
        QStringList expanded = args;
        expanded.replaceInStrings(u"%DIR%"_s, client->filePath(u"pkgs"_s));
        process->start(QStringLiteral(CLI_DRIVER), expanded);
        processes.push_back(std::move(process));
    }
    std::vector<Run> runs;
    for (const auto &process : processes) {
        Run run;
        if (process->waitForFinished(Timeout) && process->exitStatus() == QProcess::NormalExit)
            run.exitCode = process->exitCode();
        run.out = QString::fromUtf8(process->readAllStandardOutput());
        run.err = QString::fromUtf8(process->readAllStandardError());
        runs.push_back(run);
    }
    return runs;
}

void tst_SharedCache::clientsBehindOneCache_data()
{
    QTest::addColumn<QStringList>("before"); // what every client ran before, all at once
    QTest::addColumn<QString>("change");     // what the maker replaces then, if anything
    QTest::addColumn<QStringList>("args");   // the run looked at
    QTest::addColumn<QStringList>("errHas"); // what each client's standard error holds
    QTest::addColumn<QString>("outHas");     // what each client's standard output holds
    QTest::addColumn<QString>("antivirus");  // each client's Xav2009.exe: v1, v2 or none
    // The maker's 200s for each package; -1: some. Squid 5.7 does not always join a request
    // to a check of the same file that is getting a new version: then that file comes twice.
    QTest::addColumn<int>("avFull");
    QTest::addColumn<int>("fwFull");
    QTest::addColumn<int>("clients");
    // The most 200s of either package; -1: no bound but the columns above.
    QTest::addColumn<int>("atMost");

    const QStringList get{u"--get"_s, u"both"_s, u"--dir"_s, u"%DIR%"_s};
    const QStringList check{u"--check"_s};
    const QStringList none;

    QTest::newRow("first fetch: one transfer of each package")
        << none << QString() << get << QStringList{u"Xav2009.exe: saved"_s, u"Xfw2009.exe: saved"_s}
        << QString() << u"v1"_s << 1 << 1 << 3 << -1;
    QTest::newRow("package replaced: every client saves the new one")
        << get << u"package"_s << get
        << QStringList{u"Xav2009.exe: saved"_s, u"Xfw2009.exe: current"_s} << QString() << u"v2"_s
        << -1 << 0 << 3 << -1;
    QTest::newRow("unchanged: current, the maker answers 304 at most")
        << get << QString() << get
        << QStringList{u"Xav2009.exe: current"_s, u"Xfw2009.exe: current"_s} << QString() << u"v1"_s
        << 0 << 0 << 3 << -1;
    // Replaced with its time and ETag kept (a copy that kept them): only a fetch from the maker
    // sees it.
    QTest::newRow("--force: the maker's bytes, whatever the cache holds")
        << get << u"package, validators kept"_s << get + QStringList{u"--force"_s}
        << QStringList{u"Xav2009.exe: saved"_s, u"Xfw2009.exe: saved"_s} << QString() << u"v2"_s
        << -1 << -1 << 3 << -1;
    // The maker put an older build back (its time before the saved one's): only the entity tag
    // tells; every client saves it.
    QTest::newRow("an older build put back: every client saves it")
        << get << u"older build"_s << get
        << QStringList{u"Xav2009.exe: saved"_s, u"Xfw2009.exe: current"_s} << QString() << u"v2"_s
        << -1 << 0 << 3 << -1;
    // Ten machines' checks of packages that turn out to be replaced: the cache joins them into
    // one or two questions to the maker, each bringing the new file once.
    QTest::newRow("ten clients, both packages replaced: at most two transfers of each")
        << get << u"both packages"_s << get
        << QStringList{u"Xav2009.exe: saved"_s, u"Xfw2009.exe: saved"_s} << QString() << u"v2"_s
        << -1 << -1 << 10 << 2;
    QTest::newRow("page changed: the new notes at the next check")
        << check << u"page"_s << check << QStringList{} << u"V22.0"_s << u"none"_s << 0 << 0 << 3
        << -1;
}

void tst_SharedCache::clientsBehindOneCache()
{
    QFETCH(QStringList, before);
    QFETCH(QString, change);
    QFETCH(QStringList, args);
    QFETCH(QStringList, errHas);
    QFETCH(QString, outHas);
    QFETCH(QString, antivirus);
    QFETCH(int, avFull);
    QFETCH(int, fwFull);
    QFETCH(int, clients);
    QFETCH(int, atMost);

    TestServer server;
    // A prefix of its own per row: nothing the cache holds from another row is asked for.
    MakerSite site(server, "/row" + std::to_string(++rowNumber));
    // Times days back, so that a cache that is not asked to check holds its copies for fresh.
    const QDateTime earlier = MakerSite::daysAgo(10);
    const QDateTime later = MakerSite::daysAgo(1);
    site.set(File::Page, {site.page(u"V21.0"_s), earlier, "\"p1\""});
    const QByteArray av1 = packageBytes(300 * 1024 + 17, 1);
    const QByteArray av2 = packageBytes(300 * 1024 + 17, 3); // the same size
    site.set(File::Antivirus, {av1, earlier, "\"a1\""});
    site.set(File::Firewall, {packageBytes(100 * 1024 + 5, 2), earlier, "\"f1\""});
    folders.clear();
    for (int i = 0; i < clients; ++i) {
        folders.push_back(std::make_unique<QTemporaryDir>());
        QVERIFY(folders.back()->isValid());
    }

    if (!before.isEmpty()) {
        for (const Run &run : runClients(before, site.pageUrl()))
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    }
    if (change == u"package"_s)
        site.set(File::Antivirus, {av2, later, "\"a2\""});
    else if (change == u"package, validators kept"_s)
        site.set(File::Antivirus, {av2, earlier, "\"a1\""});
    else if (change == u"older build"_s)
        site.set(File::Antivirus, {av2, MakerSite::daysAgo(20), "\"a0\""});
    else if (change == u"both packages"_s) {
        site.set(File::Antivirus, {av2, later, "\"a2\""});
        site.set(File::Firewall, {packageBytes(100 * 1024 + 5, 4), later, "\"f2\""});
    } else if (change == u"page"_s)
        site.set(File::Page, {site.page(u"V22.0"_s), later, "\"p2\""});
    site.resetAnswers();

    const std::vector<Run> runs = runClients(args, site.pageUrl());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run &run = runs[i];
        const QString report = u"client %1\nstdout:\n%2stderr:\n%3"_s.arg(i).arg(run.out, run.err);
        QVERIFY2(run.exitCode == 0, qPrintable(report));
        for (const QString &text : errHas)
            QVERIFY2(run.err.contains(text), qPrintable(text + u'\n' + report));
        QVERIFY2(run.out.contains(outHas), qPrintable(report));
        QFile file(folders[i]->filePath(u"pkgs/Xav2009.exe"_s));
        const QString holds = !file.open(QIODevice::ReadOnly) ? u"none"_s
                              : file.readAll() == av1         ? u"v1"_s
                                                              : u"v2"_s;
        QVERIFY2(holds == antivirus, qPrintable(holds + u'\n' + report));
    }
    const MakerSite::Answers av = site.answers(File::Antivirus);
    const MakerSite::Answers fw = site.answers(File::Firewall);
    // What the cache did with this row's requests, should the count be wrong.
    const QString prefix = QString::fromStdString(site.path(File::Page)).section(u'/', 0, 1);
    const QString cacheLog = squid->accessLog().filter(prefix + u'/').join(u'\n');
    const QString counts = u"maker's 200s: antivirus %1, firewall %2; 304s: %3, %4\n"_s.arg(av.full)
                               .arg(fw.full)
                               .arg(av.notModified)
                               .arg(fw.notModified) +
                           cacheLog;
    const auto fits = [](int full, int wanted) { return wanted < 0 ? full > 0 : full == wanted; };
    const bool expected = fits(av.full, avFull) && fits(fw.full, fwFull) &&
                          (atMost < 0 || qMax(av.full, fw.full) <= atMost);
    if (!expected)
        qWarning().noquote() << counts;
    QVERIFY(expected);
}

QTEST_GUILESS_MAIN(tst_SharedCache)
#include "tst_sharedcache.moc"
