// Peak memory of one download whose chunked body never ends, served on 127.0.0.1 as fast as the
// loopback goes, into a file that takes it slowly; then how long a cancel takes. Exits 1 when
// the peak resident memory is 32 MiB or more, or the cancel took a second or more.
//
//   bench_endless [seconds] [folder] [write-share-percent]
//
// seconds: how long the body runs (default 20). folder: where the file is written (default a
// temporary folder, also when empty; point it at a slow disk to measure a real one).
// write-share-percent: the share of each 10 ms that the writing thread may run (default 20); the
// rest of the time it is held, so that the file takes the body at a fraction of loopback speed as a
// slow disk would.

#include "TestServer.h"
#include "save/SaveSink.h"
#include "transfer/Download.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace {

qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = args.size() > 1 ? args.at(1).toInt() : 20;
    QTemporaryDir temporary;
    const QString folder = args.size() > 2 && !args.at(2).isEmpty() ? args.at(2) : temporary.path();
    const int share = args.size() > 3 ? qBound(1, args.at(3).toInt(), 100) : 20;

    // Chunked pieces of 64 KiB for ever, until the server stops.
    TestServer server;
    TestServer::Stream endless;
    endless.endless = true;
    server.serve("/pkg.exe", endless);
    const int port = server.port();

    const qint64 startKiB = statusKiB("VmRSS:");
    Download download;
    QElapsedTimer canceling;
    int status = 0;
    QObject::connect(&download, &Download::failed, &app, [&](qint32 code, qint32) {
        std::fprintf(stderr, "failed: code %d\n", code);
        status = 1;
        app.quit();
    });
    QObject::connect(&download, &Download::completed, &app, [&] {
        std::fprintf(stderr, "completed: an endless body must not\n");
        status = 1;
        app.quit();
    });
    QObject::connect(&download, &Download::canceled, &app, [&] { app.quit(); });

    // The slow file: the thread that writes is held for most of each 10 ms.
    QTimer hold;
    QObject::connect(&hold, &QTimer::timeout, &app,
                     [share] { QThread::usleep(static_cast<unsigned long>(100 * (100 - share))); });
    hold.start(10);
    QTimer::singleShot(seconds * 1000, &app, [&] {
        canceling.start();
        download.cancel();
    });

    QElapsedTimer running;
    running.start();
    download.start(QStringLiteral("http://127.0.0.1:%1/pkg.exe").arg(port),
                   std::make_unique<SaveSink>(folder, QStringLiteral("pkg.exe")));
    qint64 received = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app,
                     [&] { received = qMax(received, download.bytesReceived()); });
    watch.start(50);
    app.exec();
    const qint64 cancelMs = canceling.isValid() ? canceling.elapsed() : -1;
    const qint64 peakKiB = statusKiB("VmHWM:");

    server.stop();

    std::printf("body: %.1f MiB in %d s into %s (writing thread %d%% of the time)\n",
                double(received) / 1048576.0, seconds, qPrintable(folder), share);
    std::printf("resident memory: %.1f MiB at start, peak %.1f MiB (goal < 32 MiB)\n",
                double(startKiB) / 1024.0, double(peakKiB) / 1024.0);
    std::printf("cancel obeyed in %lld ms (goal < 1000 ms)\n", static_cast<long long>(cancelMs));
    if (peakKiB >= 32 * 1024 || cancelMs < 0 || cancelMs >= 1000)
        status = 1;
    return status;
}
