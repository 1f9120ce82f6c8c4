// Many machines behind one cache: N command-line clients at once through a real Squid set up
// with docs/squid-many-machines.conf, in front of the maker's site served by the tests' loopback
// server, with packages of 16 MiB (antivirus) and 4 MiB (firewall). Prints what the maker sent
// (200s and 304s per package), the clients that failed and those that ended with a wrong file:
//
//   1. with the lines as given: a first fetch, a round with nothing changed, a round after the
//      maker replaced the antivirus package, a round of --force, and the time N clients take
//      for a replaced 16 MiB package alone (behind collapsed forwarding all go at one pace);
//   2. without collapsed_forwarding: a first fetch (the transfers of each package);
//   3. a download the maker breaks off halfway, which every client then resumes with a ranged
//      request: with range_offset_limit -1 and without it (the maker's answers and the bytes it
//      sent, in packages' worth);
//   4. the lines as given plus a disk store, each in a Squid of its own: rock, ufs, and ufs with
//      the packages on disk alone (nothing over 512 KB in memory): a first fetch and a round
//      with nothing changed.
//
// Each round also counts the TCP_SWAPFAIL_MISS lines in Squid's access log (an object Squid
// had in its store but could not read back, fetched again), and each Squid's size of disk
// store as its cache.log gives it ("Max Swap size": 0 KB is no disk store).
//
//   bench_scale <client program> [clients] [seconds per round]
//
// BENCH_SCALE_STAGES, when set, names the stages to run ("1,4"); by default all four. The
// client program is bench_cli (the program's own main.cpp, its update page taken from
// NORVEL_BENCH_PAGE_URL). Run by hand: see bench/README.md.
#include "MakerSite.h"
#include "PackageBytes.h"
#include "SquidProxy.h"
#include "TestServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

using File = MakerSite::File;

namespace {

constexpr int AntivirusBytes = 16 * 1024 * 1024;
constexpr int FirewallBytes = 4 * 1024 * 1024;

using Folders = std::vector<std::unique_ptr<QTemporaryDir>>;

Folders makeFolders(int clients)
{
    Folders folders;
    for (int i = 0; i < clients; ++i)
        folders.push_back(std::make_unique<QTemporaryDir>());
    return folders;
}

struct Round
{
    int failed = 0;    // exit code not 0, or still running at the deadline
    int wrong = 0;     // a package that is not the maker's current one
    int swapFails = 0; // TCP_SWAPFAIL_MISS lines in Squid's access log
    qint64 wallMs = 0;
};

int swapFails(const SquidProxy &squid)
{
    int count = 0;
    for (const QString &line : squid.accessLog())
        count += line.contains(QLatin1String("TCP_SWAPFAIL_MISS")) ? 1 : 0;
    return count;
}

// What Squid's cache.log says of its disk store's size ("Max Swap size: 0 KB": none).
void printStoreSize(const SquidProxy &squid)
{
    QString said = QStringLiteral("no \"Max Swap size\" line");
    for (const QString &line : squid.cacheLog())
        if (line.contains(QLatin1String("Max Swap size")))
            said = line.section(QLatin1String("| "), 1).trimmed();
    std::printf("Squid's cache.log: %s\n", qPrintable(said));
}

// Runs the client once per folder, all at once, with `arguments` and --dir <folder>; then
// compares the packages asked for (null: not asked) with the maker's.
Round runRound(const QString &client, const QString &pageUrl, const SquidProxy &squid,
               const Folders &folders, int seconds, const QStringList &arguments,
               const QByteArray *av, const QByteArray *fw)
{
    const int swapFailsBefore = swapFails(squid);
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const auto &folder : folders) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "no_proxy", "NO_PROXY"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("NORVEL_BENCH_PAGE_URL"), pageUrl);
        env.insert(QStringLiteral("http_proxy"), squid.url());
        process->setProcessEnvironment(env);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(client, arguments + QStringList{QStringLiteral("--dir"), folder->path()});
        processes.push_back(std::move(process));
    }
    Round round;
    const QDeadlineTimer deadline(seconds * 1000);
    for (const auto &process : processes) {
        const int left = int(qMax<qint64>(0, deadline.remainingTime()));
        if (!process->waitForFinished(left)) {
            process->kill();
            process->waitForFinished(5000);
            ++round.failed;
            continue;
        }
        if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
            ++round.failed;
    }
    round.wallMs = clock.elapsed();
    // Squid writes a request's line once it has closed it, which may be after its client ended.
    QThread::msleep(1000);
    round.swapFails = swapFails(squid) - swapFailsBefore;
    for (const auto &folder : folders) {
        for (const auto &[name, bytes] :
             {std::pair{"Xav2009.exe", av}, std::pair{"Xfw2009.exe", fw}}) {
            if (!bytes)
                continue;
            QFile file(QDir(folder->path()).filePath(QLatin1String(name)));
            if (!file.open(QIODevice::ReadOnly) || file.readAll() != *bytes)
                ++round.wrong;
        }
    }
    return round;
}

const QStringList GetBoth{QStringLiteral("--get"), QStringLiteral("both")};
const QStringList GetAntivirus{QStringLiteral("--get"), QStringLiteral("antivirus")};

void printHeader()
{
    std::printf("%-36s %7s %7s %7s %7s %8s %7s %6s %7s\n", "round", "av 200", "av 304", "fw 200",
                "fw 304", "swapfail", "failed", "wrong", "wall s");
}

void printRound(const char *name, const MakerSite &site, const Round &round)
{
    const MakerSite::Answers a = site.answers(File::Antivirus);
    const MakerSite::Answers f = site.answers(File::Firewall);
    std::printf("%-36s %7d %7d %7d %7d %8d %7d %6d %7.1f\n", name, a.full, a.notModified, f.full,
                f.notModified, round.swapFails, round.failed, round.wrong, round.wallMs / 1000.0);
    std::fflush(stdout);
}

// A package as a real web server has it: a Range request whose If-Range names the current
// version is answered 206 with the rest. The first whole answer is broken off after `cutAt`
// bytes (the connection closed), as a link that drops. Counts the answers and the body bytes
// the maker sent.
class RangedPackage
{
public:
    struct Counts
    {
        int full = 0;    // 200
        int partial = 0; // 206
        int other = 0;   // 304, 416
        long long bodyBytes = 0;
    };

    RangedPackage(TestServer &server, const std::string &path, QByteArray bytes,
                  const QDateTime &lastModified, std::string etag, long long cutAt)
        : m_state(std::make_shared<State>())
    {
        m_state->bytes = std::move(bytes);
        m_state->modified =
            QLocale::c()
                .toString(lastModified.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                .toStdString();
        m_state->etag = std::move(etag);
        m_state->cutAt = cutAt;
        server.route(
            path, [state = m_state](const TestServer::Request &req, TestServer::Response &res) {
                const long long size = state->bytes.size();
                res.setHeader("Last-Modified", state->modified);
                res.setHeader("ETag", state->etag);
                res.setHeader("Accept-Ranges", "bytes");
                const std::string noneMatch = req.header("If-None-Match");
                if (noneMatch.empty() ? req.header("If-Modified-Since") == state->modified
                                      : noneMatch.find(state->etag) != std::string::npos) {
                    std::lock_guard<std::mutex> lock(state->mutex);
                    ++state->counts.other;
                    res.status = 304;
                    return;
                }
                long long from = 0;
                const std::string range = req.header("Range");
                const std::string ifRange = req.header("If-Range");
                if (range.rfind("bytes=", 0) == 0 && range.back() == '-' &&
                    (ifRange.empty() || ifRange == state->etag || ifRange == state->modified))
                    from = std::stoll(range.substr(6));
                long long breakAt = -1;
                {
                    std::lock_guard<std::mutex> lock(state->mutex);
                    if (from >= size) {
                        ++state->counts.other;
                        res.status = 416;
                        res.setHeader("Content-Range", "bytes */" + std::to_string(size));
                        return;
                    }
                    if (from > 0) {
                        ++state->counts.partial;
                    } else {
                        ++state->counts.full;
                        std::swap(breakAt, state->cutAt); // the first whole answer only
                    }
                }
                if (from > 0) {
                    res.status = 206;
                    res.setHeader("Content-Range", "bytes " + std::to_string(from) + '-' +
                                                       std::to_string(size - 1) + '/' +
                                                       std::to_string(size));
                }
                res.setStream(size - from, "application/octet-stream",
                              [state, from, breakAt](long long offset, std::string &piece) {
                                  if (breakAt >= 0 && from + offset >= breakAt)
                                      return false;
                                  const long long length = state->bytes.size() - from;
                                  const long long n = qMin<long long>(256 * 1024, length - offset);
                                  if (n <= 0)
                                      return true;
                                  piece.assign(state->bytes.constData() + from + offset, size_t(n));
                                  std::lock_guard<std::mutex> lock(state->mutex);
                                  state->counts.bodyBytes += n;
                                  return true;
                              });
            });
    }

    Counts counts() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->counts;
    }

private:
    struct State
    {
        mutable std::mutex mutex;
        QByteArray bytes;
        std::string modified;
        std::string etag;
        long long cutAt = -1;
        Counts counts;
    };
    std::shared_ptr<State> m_state;
};

// The third stage, for one Squid: every client fetches the antivirus package, whose first whole
// answer the maker breaks off halfway.
bool cutRound(const char *name, const QStringList &leftOut, const QString &client,
              TestServer &server, const std::string &prefix, int clients, int seconds)
{
    SquidProxy squid(SquidProxy::Caching::Shared, leftOut);
    if (!squid.isRunning()) {
        std::fprintf(stderr, "no Squid: %s\n", qPrintable(squid.whyNot()));
        return false;
    }
    MakerSite site(server, prefix);
    const QDateTime earlier = MakerSite::daysAgo(10);
    const QByteArray av = packageBytes(AntivirusBytes, 5);
    site.set(File::Page, {site.page(QStringLiteral("V21.0")), earlier, "\"p1\""});
    site.set(File::Firewall, {packageBytes(FirewallBytes, 2), earlier, "\"f1\""});
    // The route MakerSite made for the antivirus package is replaced by this one.
    const RangedPackage package(server, site.path(File::Antivirus), av, earlier, "\"a5\"",
                                AntivirusBytes / 2);
    const Folders folders = makeFolders(clients);
    const Round round =
        runRound(client, site.pageUrl(), squid, folders, seconds, GetAntivirus, &av, nullptr);
    const RangedPackage::Counts c = package.counts();
    std::printf("%-36s %7d %7d %7d %11.1f %7d %6d %7.1f\n", name, c.full, c.partial, c.other,
                double(c.bodyBytes) / AntivirusBytes, round.failed, round.wrong,
                round.wallMs / 1000.0);
    std::fflush(stdout);
    return true;
}

// The fourth stage, for one store: the lines as given plus that store, a first fetch and a
// round with nothing changed.
bool storeRounds(const char *name, SquidProxy::Store store, const QString &client,
                 TestServer &server, const std::string &prefix, int clients, int seconds)
{
    std::printf("-- %s\n", name);
    SquidProxy squid(SquidProxy::Caching::Shared, {}, store);
    if (!squid.isRunning()) {
        std::fprintf(stderr, "no Squid: %s\n", qPrintable(squid.whyNot()));
        return false;
    }
    printStoreSize(squid);
    MakerSite site(server, prefix);
    const QDateTime earlier = MakerSite::daysAgo(10);
    const QByteArray av = packageBytes(AntivirusBytes, 1);
    const QByteArray fw = packageBytes(FirewallBytes, 2);
    site.set(File::Page, {site.page(QStringLiteral("V21.0")), earlier, "\"p1\""});
    site.set(File::Antivirus, {av, earlier, "\"a1\""});
    site.set(File::Firewall, {fw, earlier, "\"f1\""});
    const Folders folders = makeFolders(clients);
    for (const char *round : {"first fetch", "nothing changed"}) {
        site.resetAnswers();
        printRound(round, site,
                   runRound(client, site.pageUrl(), squid, folders, seconds, GetBoth, &av, &fw));
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_scale <client program> [clients] [seconds per round]\n"
                             "BENCH_SCALE_STAGES=1,2,3,4 runs those stages alone\n");
        return 64;
    }
    const QString client = args.at(1);
    // Bounded in count and time, whatever is asked.
    const int clients = qBound(1, args.value(2, QStringLiteral("50")).toInt(), 200);
    const int seconds = qBound(10, args.value(3, QStringLiteral("180")).toInt(), 600);
    const QString stages = qEnvironmentVariable("BENCH_SCALE_STAGES", QStringLiteral("1,2,3,4"));
    const auto runs = [&stages](int stage) {
        return stages.split(QLatin1Char(',')).contains(QString::number(stage));
    };
    if (!runs(1) && !runs(2) && !runs(3) && !runs(4)) {
        std::fprintf(stderr, "BENCH_SCALE_STAGES names none of the stages 1 to 4: %s\n",
                     qPrintable(stages));
        return 64;
    }

    TestServer server;
    const QDateTime earlier = MakerSite::daysAgo(10);
    const QByteArray av1 = packageBytes(AntivirusBytes, 1);
    const QByteArray av2 = packageBytes(AntivirusBytes, 3);
    const QByteArray av3 = packageBytes(AntivirusBytes, 4);
    const QByteArray fw = packageBytes(FirewallBytes, 2);

    std::printf("%d clients at once through Squid, packages of 16 MiB (av) and 4 MiB (fw);\n"
                "the maker's answers per package; swapfail: TCP_SWAPFAIL_MISS lines in Squid's "
                "access log\n",
                clients);
    if (runs(1)) {
        std::printf("\n== 1. docs/squid-many-machines.conf as it is\n");
        SquidProxy squid(SquidProxy::Caching::Shared);
        if (!squid.isRunning()) {
            std::fprintf(stderr, "no Squid: %s\n", qPrintable(squid.whyNot()));
            return 1;
        }
        printStoreSize(squid);
        MakerSite site(server, "/maker");
        site.set(File::Page, {site.page(QStringLiteral("V21.0")), earlier, "\"p1\""});
        site.set(File::Antivirus, {av1, earlier, "\"a1\""});
        site.set(File::Firewall, {fw, earlier, "\"f1\""});
        const Folders folders = makeFolders(clients);
        printHeader();
        struct Step
        {
            const char *name;
            const QByteArray *replacement; // the antivirus package's new version, or null
            QStringList arguments;
        };
        const Step steps[] = {
            {"first fetch", nullptr, GetBoth},
            {"nothing changed", nullptr, GetBoth},
            {"antivirus package replaced", &av2, GetBoth},
            {"--force (nothing changed)", nullptr,
             GetBoth + QStringList{QStringLiteral("--force")}},
            {"antivirus replaced, --get antivirus", &av3, GetAntivirus},
        };
        Round last;
        for (const Step &step : steps) {
            if (step.replacement)
                site.set(File::Antivirus,
                         {*step.replacement, MakerSite::daysAgo(step.replacement == &av2 ? 2 : 1),
                          step.replacement == &av2 ? "\"a2\"" : "\"a3\""});
            const QByteArray av = site.current(File::Antivirus).bytes;
            site.resetAnswers();
            const bool both = step.arguments.contains(QStringLiteral("both"));
            last = runRound(client, site.pageUrl(), squid, folders, seconds, step.arguments, &av,
                            both ? &fw : nullptr);
            printRound(step.name, site, last);
        }
        std::printf("%d clients took %.1f s for the replaced 16 MiB package behind collapsed "
                    "forwarding (first start to last end)\n",
                    clients, last.wallMs / 1000.0);
    }
    if (runs(2)) {
        std::printf("\n== 2. without collapsed_forwarding\n");
        SquidProxy squid(SquidProxy::Caching::Shared, {QStringLiteral("collapsed_forwarding")});
        if (!squid.isRunning()) {
            std::fprintf(stderr, "no Squid: %s\n", qPrintable(squid.whyNot()));
            return 1;
        }
        MakerSite site(server, "/uncollapsed");
        site.set(File::Page, {site.page(QStringLiteral("V21.0")), earlier, "\"p1\""});
        site.set(File::Antivirus, {av1, earlier, "\"a1\""});
        site.set(File::Firewall, {fw, earlier, "\"f1\""});
        const Folders folders = makeFolders(clients);
        printHeader();
        printRound("first fetch", site,
                   runRound(client, site.pageUrl(), squid, folders, seconds, GetBoth, &av1, &fw));
    }
    if (runs(3)) {
        std::printf("\n== 3. the maker breaks the antivirus package off halfway; every client "
                    "resumes\n");
        std::printf("%-36s %7s %7s %7s %11s %7s %6s %7s\n", "squid.conf", "av 200", "av 206",
                    "other", "sent, pkgs", "failed", "wrong", "wall s");
        if (!cutRound("as it is (range_offset_limit -1)", {}, client, server, "/cut1", clients,
                      seconds) ||
            !cutRound("without range_offset_limit -1", {QStringLiteral("range_offset_limit")},
                      client, server, "/cut2", clients, seconds))
            return 1;
    }
    if (runs(4)) {
        std::printf("\n== 4. docs/squid-many-machines.conf plus a disk store\n");
        printHeader();
        if (!storeRounds("cache_dir rock", SquidProxy::Store::Rock, client, server, "/rock",
                         clients, seconds) ||
            !storeRounds("cache_dir ufs", SquidProxy::Store::Ufs, client, server, "/ufs", clients,
                         seconds) ||
            !storeRounds("cache_dir ufs, maximum_object_size_in_memory 512 KB",
                         SquidProxy::Store::UfsDiskOnly, client, server, "/ufsdisk", clients,
                         seconds))
            return 1;
    }
    return 0;
}
