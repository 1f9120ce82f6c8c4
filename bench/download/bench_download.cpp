// Downloads one URL into a folder with the program's transfer class and exits: 0 when the file
// is in place, 1 on failure (code on stderr), 2 on bad usage.
//
//   bench_download <url> <folder>

#include "download/Download.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: bench_download <url> <folder>\n");
        return 2;
    }

    Download download;
    QObject::connect(&download, &Download::completed, &app, [&](qint64 bytes) {
        std::printf("%lld bytes -> %s\n", static_cast<long long>(bytes),
                    qPrintable(download.savedFile()));
        app.exit(0);
    });
    QObject::connect(&download, &Download::failed, &app, [&](qint32 code, qint32 status) {
        std::fprintf(stderr, "failed: code %d, status %d\n", code, status);
        app.exit(1);
    });
    download.start(args.at(1), args.at(2));
    return app.exec();
}
