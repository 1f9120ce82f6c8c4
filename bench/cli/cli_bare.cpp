// The peer of bench_cli: a bare QCoreApplication program that GETs the same page once with
// QNetworkAccessManager, writes it to standard output and quits.
//
//   cli_bare http://127.0.0.1:<port>/update/norvel.htm
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 64;
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(QString::fromLocal8Bit(argv[1]))));
    QObject::connect(reply, &QNetworkReply::finished, [reply] {
        const QByteArray body = reply->readAll();
        std::fwrite(body.constData(), 1, std::size_t(body.size()), stdout);
        QCoreApplication::exit(reply->error() == QNetworkReply::NoError ? 0 : 1);
    });
    return app.exec();
}
