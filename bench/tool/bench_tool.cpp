// The whole tool (window, controller, component) as main.cpp builds it, pointed at a server given
// on the command line, for the tool benchmarks. The program itself takes no arguments; this
// driver exists so that the benchmark needs no build of its own per server port.
//
//   bench_tool <base-url> check      quits once the start-up check has completed
//   bench_tool <base-url> download   then downloads the antivirus package through the window and
//                                    prints "download_s <seconds>" from click to completion
#include "download/bkDLControl.h"
#include "ui/dcButton.h"
#include "ui/frmDLTest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString base = QString::fromLocal8Bit(argv[1]);
    const bool download = qstrcmp(argv[2], "download") == 0;

    AppConfig config;
    config.updateInfoUrl = base + QStringLiteral("/update/norvel.htm");
    config.downloadHostMarker = QStringLiteral("127.0.0.1");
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
                cmdupdate->click();
            }
            return;
        }
        std::printf("download_s %.3f\n", double(clock.nsecsElapsed()) / 1e9);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return app.exec();
}
