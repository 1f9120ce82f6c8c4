// The whole tool (window, controller, component) as main.cpp builds it, pointed at a server given
// on the command line, for the tool benchmarks. The program itself takes no arguments; this
// driver exists so that the benchmark needs no build of its own per server port.
//
//   bench_tool <base-url> check      quits once the start-up check has completed
//   bench_tool <base-url> download   then downloads the antivirus package through the window and
//                                    prints "download_s <seconds>" from click to completion
//   bench_tool <base-url> latency    the same, with a 10 ms timer running from the click to the
//                                    end of completion; also prints "late_ms <p50> <p99> <max>",
//                                    how late the timer fired (the event loop's responsiveness),
//                                    and "late_own_ms ..." without the waits for a CPU
#include "ui/bkDLControl.h"
#include "ui/dcButton.h"
#include "ui/frmDLTest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Nanoseconds this thread has waited for a CPU while runnable (Linux schedstat; 0 elsewhere).
qint64 runQueueWaitNs()
{
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : 0;
}

// Restarts a 10 ms single-shot timer at each firing and keeps how late each firing was: in all,
// and without the time the UI thread spent waiting for a CPU (on a machine shared with other
// work that part is the machine's, not the program's).
class LatencyProbe : public QObject
{
public:
    void start()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            record();
            arm();
        });
        arm();
    }
    // Counts the firing that is overdue now as well, so that a stall at the very end shows.
    void report()
    {
        record();
        print("late_ms", m_lateNs);
        print("late_own_ms", m_ownNs);
    }

private:
    void arm()
    {
        m_waitAtArm = runQueueWaitNs();
        m_clock.start();
        m_timer.start(10);
    }
    void record()
    {
        const qint64 late = std::max<qint64>(0, m_clock.nsecsElapsed() - 10'000'000);
        m_lateNs.push_back(late);
        m_ownNs.push_back(std::max<qint64>(0, late - (runQueueWaitNs() - m_waitAtArm)));
    }
    static void print(const char *name, std::vector<qint64> ns)
    {
        // Where the worst one came, so that a stall at the end can be told from one on the way.
        const std::size_t worst = std::size_t(std::max_element(ns.begin(), ns.end()) - ns.begin());
        std::sort(ns.begin(), ns.end());
        const auto at = [&ns](double q) {
            return double(ns[std::size_t(q * double(ns.size() - 1))]) / 1e6;
        };
        std::printf("%s %.2f %.2f %.2f (the largest at firing %zu of %zu)\n", name, at(0.5),
                    at(0.99), at(1.0), worst + 1, ns.size());
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_waitAtArm = 0;
    std::vector<qint64> m_lateNs;
    std::vector<qint64> m_ownNs;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString base = QString::fromLocal8Bit(argv[1]);
    const bool latency = qstrcmp(argv[2], "latency") == 0;
    const bool download = latency || qstrcmp(argv[2], "download") == 0;
    LatencyProbe probe;

    AppConfig config;
    config.updateInfoUrl = base + QStringLiteral("/update/norvel.htm");
    config.downloadHostMarker = QUrl(base).authority(); // the packages' host and port
    config.homePageUrl = base + QLatin1Char('/');
    config.makerHost = QStringLiteral("www.quarvo.net");

    frmDLTest window(config);
    window.show();
    auto *dl = window.findChild<bkDLControl *>(QStringLiteral("DL"));
    auto *status = window.findChild<QLabel *>(QStringLiteral("lblProg"));
    auto *cmdupdate = window.findChild<dcButton *>(QStringLiteral("cmdupdate"));
    if (!dl || !status || !cmdupdate)
        return 2;

    QElapsedTimer clock;
    bool clicked = false;
    // Connected after the window's own controller, so these run once it has handled the event.
    QObject::connect(dl, &bkDLControl::Failed, [status](qint32 code, qint32) {
        std::fprintf(stderr, "bench_tool: download failed, code %d: %s\n", code,
                     qPrintable(status->text()));
        QCoreApplication::exit(1);
    });
    QObject::connect(dl, &bkDLControl::Completed, [&](qint32) {
        if (!clicked) {
            if (status->text() != QStringLiteral("等待升级...")) {
                std::fprintf(stderr, "bench_tool: %s\n", qPrintable(status->text()));
                QCoreApplication::exit(1);
            } else if (!download) {
                QCoreApplication::quit();
            } else {
                clicked = true;
                clock.start();
                if (latency)
                    probe.start();
                cmdupdate->click();
            }
            return;
        }
        std::printf("download_s %.3f\n", double(clock.nsecsElapsed()) / 1e9);
        if (latency)
            probe.report();
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return app.exec();
}
