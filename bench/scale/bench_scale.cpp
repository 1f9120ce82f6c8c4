// Many machines behind one cache: N command-line clients at once (`--get both`) through a real
// Squid set up with docs/squid-many-machines.conf, in front of the maker's site served by the
// tests' loopback server. Prints, per round, what the maker sent (200s and 304s per package),
// the clients that failed and those that ended with a wrong file: a first fetch, a round with
// nothing changed, then a round after the maker has replaced the antivirus package.
//
//   bench_scale <client program> [clients] [seconds per round]
//
// The client program is bench_cli (the program's own main.cpp, its update page taken from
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
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

using File = MakerSite::File;

namespace {

struct Round
{
    int failed = 0; // exit code not 0, or still running at the deadline
    int wrong = 0;  // a package that is not the maker's current one
    qint64 wallMs = 0;
};

Round runRound(const QString &client, const QString &pageUrl, const QString &proxy,
               const std::vector<std::unique_ptr<QTemporaryDir>> &folders, int seconds,
               const QByteArray &av, const QByteArray &fw)
{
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
        env.insert(QStringLiteral("http_proxy"), proxy);
        process->setProcessEnvironment(env);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(client, {QStringLiteral("--get"), QStringLiteral("both"),
                                QStringLiteral("--dir"), folder->path()});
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
    for (const auto &folder : folders) {
        for (const auto &[name, bytes] :
             {std::pair{"Xav2009.exe", av}, std::pair{"Xfw2009.exe", fw}}) {
            QFile file(QDir(folder->path()).filePath(QLatin1String(name)));
            if (!file.open(QIODevice::ReadOnly) || file.readAll() != bytes)
                ++round.wrong;
        }
    }
    return round;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_scale <client program> [clients] [seconds per round]\n");
        return 64;
    }
    const QString client = args.at(1);
    // Bounded in count and time, whatever is asked.
    const int clients = qBound(1, args.value(2, QStringLiteral("50")).toInt(), 200);
    const int seconds = qBound(10, args.value(3, QStringLiteral("180")).toInt(), 600);

    SquidProxy squid(SquidProxy::Caching::Shared);
    if (!squid.isRunning()) {
        std::fprintf(stderr, "no Squid: %s\n", qPrintable(squid.whyNot()));
        return 1;
    }
    TestServer server;
    MakerSite site(server, "/maker");
    const QDateTime earlier = MakerSite::daysAgo(10);
    const QByteArray av1 = packageBytes(6 * 1024 * 1024, 1);
    const QByteArray av2 = packageBytes(6 * 1024 * 1024, 3);
    const QByteArray fw = packageBytes(3 * 1024 * 1024, 2);
    site.set(File::Page, {site.page(QStringLiteral("V21.0")), earlier, "\"p1\""});
    site.set(File::Antivirus, {av1, earlier, "\"a1\""});
    site.set(File::Firewall, {fw, earlier, "\"f1\""});

    std::vector<std::unique_ptr<QTemporaryDir>> folders;
    for (int i = 0; i < clients; ++i)
        folders.push_back(std::make_unique<QTemporaryDir>());

    std::printf("%d clients at once through Squid (%s), packages of 6 MiB and 3 MiB\n", clients,
                "docs/squid-many-machines.conf");
    std::printf("%-28s %9s %9s %9s %9s %7s %6s %8s\n", "round", "av 200", "av 304", "fw 200",
                "fw 304", "failed", "wrong", "wall s");
    struct Step
    {
        const char *name;
        bool replaceFirst;
    };
    for (const Step step : {Step{"first fetch", false}, Step{"nothing changed", false},
                            Step{"antivirus package replaced", true}}) {
        const QByteArray *av = &av1;
        if (step.replaceFirst)
            site.set(File::Antivirus, {av2, MakerSite::daysAgo(1), "\"a2\""});
        if (site.current(File::Antivirus).etag == "\"a2\"")
            av = &av2;
        site.resetAnswers();
        const Round round =
            runRound(client, site.pageUrl(), squid.url(), folders, seconds, *av, fw);
        const MakerSite::Answers a = site.answers(File::Antivirus);
        const MakerSite::Answers f = site.answers(File::Firewall);
        std::printf("%-28s %9d %9d %9d %9d %7d %6d %8.1f\n", step.name, a.full, a.notModified,
                    f.full, f.notModified, round.failed, round.wrong, round.wallMs / 1000.0);
        std::fflush(stdout);
    }
    return 0;
}
