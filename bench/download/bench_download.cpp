// Downloads one URL into a folder with the program's transfer class and exits: 0 when the file
// is in place, 1 on failure (code on stderr), 2 on bad usage. With a retry wait (milliseconds),
// a transfer that breaks off is tried again after that wait instead of the usual 1 s; each
// retry is named on stderr.
//
//   bench_download <url> <folder> [retry-wait-ms]

#include "save/SaveSink.h"
#include "transfer/Download.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUrl>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 && args.size() != 4) {
        std::fprintf(stderr, "usage: bench_download <url> <folder> [retry-wait-ms]\n");
        return 2;
    }

    Download download;
    if (args.size() == 4)
        download.setRetryWait(args.at(3).toInt());
    QObject::connect(&download, &Download::retrying, &app, [](qint64 from) {
        std::fprintf(stderr, "retrying from %lld\n", static_cast<long long>(from));
    });
    QObject::connect(&download, &Download::completed, &app, [&](qint64 bytes) {
        std::printf("%lld bytes -> %s\n", static_cast<long long>(bytes),
                    qPrintable(download.savedFile()));
        app.exit(0);
    });
    QObject::connect(&download, &Download::failed, &app, [&](qint32 code, qint32 status) {
        std::fprintf(stderr, "failed: code %d, status %d\n", code, status);
        app.exit(1);
    });
    // Saved under the name the address ends in: the benchmark's own files on its own server.
    download.start(args.at(1), std::make_unique<SaveSink>(args.at(2), QUrl(args.at(1)).fileName()));
    return app.exec();
}
