#include "TestServer.h"

#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>
#include <functional>
#include <memory>

// The loopback server the network tests stand on: it answers on threads of its own while the
// test's thread blocks, and stop() ends answers that would never end by themselves, whatever
// the client does, and refuses what comes after.
class tst_TestServer : public QObject
{
    Q_OBJECT

private slots:
    void answersWhileTheTestThreadBlocks_data();
    void answersWhileTheTestThreadBlocks();
    void stopEndsAnswersThatNeverEnd_data();
    void stopEndsAnswersThatNeverEnd();
};

namespace {

using Serve = std::function<void(TestServer &)>;

QByteArray request(const char *path, const char *probe)
{
    return QByteArray("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Probe: " + probe +
           "\r\n\r\n";
}

// Reads one answer with a Content-Length from a blocking socket: its head and its body.
bool readAnswer(QTcpSocket &socket, QByteArray &head, QByteArray &body)
{
    QByteArray data;
    qsizetype end;
    while ((end = data.indexOf("\r\n\r\n")) < 0) {
        if (!socket.waitForReadyRead(5000))
            return false;
        data += socket.readAll();
    }
    head = data.left(end);
    const qsizetype at = head.toLower().indexOf("content-length: ");
    if (at < 0)
        return false;
    const qsizetype length = head.mid(at + 16).split('\r').value(0).toLongLong();
    body = data.mid(end + 4);
    while (body.size() < length) {
        if (!socket.waitForReadyRead(5000))
            return false;
        body += socket.readAll();
    }
    return body.size() == length;
}

} // namespace

Q_DECLARE_METATYPE(Serve)
Q_DECLARE_METATYPE(TestServer::Transport)

void tst_TestServer::answersWhileTheTestThreadBlocks_data()
{
    QTest::addColumn<TestServer::Transport>("transport");

    QTest::newRow("HTTP") << TestServer::Transport::Plain;
    QTest::newRow("HTTPS") << TestServer::Transport::Tls;
}

void tst_TestServer::answersWhileTheTestThreadBlocks()
{
    QFETCH(TestServer::Transport, transport);

    const bool tls = transport == TestServer::Transport::Tls;
    if (tls && !TestServer::tlsUnavailable().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no https server: ") + TestServer::tlsUnavailable()));
    TestServer server(transport);
    server.serve("/page.htm", "the page", "text/html");
    // Blocking calls only: no event loop of this thread runs until both answers are in, on
    // one connection kept open between them.
    const std::unique_ptr<QTcpSocket> socket =
        tls ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>();
    QTcpSocket &client = *socket;
    if (tls) {
        // The test authority alone: the server's certificate must name 127.0.0.1.
        auto &tlsClient = static_cast<QSslSocket &>(client);
        QSslConfiguration trust = tlsClient.sslConfiguration();
        trust.setCaCertificates(
            QSslCertificate::fromPath(TestServer::certificateAuthorityFile(), QSsl::Pem));
        tlsClient.setSslConfiguration(trust);
        tlsClient.connectToHostEncrypted(QStringLiteral("127.0.0.1"),
                                         static_cast<quint16>(server.port()));
        QVERIFY2(tlsClient.waitForEncrypted(5000), qPrintable(tlsClient.errorString()));
        QCOMPARE(server.url("/"), QStringLiteral("https://127.0.0.1:%1/").arg(server.port()));
    } else {
        client.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(server.port()));
        QVERIFY(client.waitForConnected(5000));
    }
    for (const char *probe : {"1", "2"}) {
        client.write(request("/page.htm", probe));
        QByteArray head;
        QByteArray body;
        QVERIFY2(readAnswer(client, head, body), head.constData());
        QVERIFY2(head.startsWith("HTTP/1.1 200 "), head.constData());
        QVERIFY2(head.contains("\r\nContent-Type: text/html"), head.constData());
        QCOMPARE(body, QByteArray("the page"));
    }
    QCOMPARE(client.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(server.hits("/page.htm"), 2);
    QCOMPARE(server.requestHeader("/page.htm", "x-probe"), (std::vector<std::string>{"1", "2"}));
    QCOMPARE(server.bytesSent("/page.htm"), 16);
}

void tst_TestServer::stopEndsAnswersThatNeverEnd_data()
{
    QTest::addColumn<Serve>("serve");

    QTest::newRow("stalled after part of its body") << Serve(
        [](TestServer &server) { server.serve("/x", TestServer::Stream::stalling(1000, 4000)); });
    QTest::newRow("stalled at a cut") << Serve([](TestServer &server) {
        TestServer::Resource r;
        r.body = std::string(100000, 'r');
        r.cuts = {{0, 1000}};
        r.stallAtCut = true;
        server.serve("/x", r);
    });
    for (const long long declared : {-1LL, 1LL << 40}) {
        QTest::addRow("endless, %s", declared < 0 ? "chunked" : "with a length")
            << Serve([declared](TestServer &server) {
                   TestServer::Stream s;
                   s.endless = true;
                   s.declaredLength = declared;
                   server.serve("/x", s);
               });
    }
    // A piece, then a pause longer than stop() may take.
    QTest::newRow("paced by its handler") << Serve([](TestServer &server) {
        server.route("/x", [&server](const TestServer::Request &, TestServer::Response &res) {
            res.setStream(1LL << 30, "application/octet-stream",
                          [&server](long long offset, std::string &piece) {
                              if (offset > 0 && !server.pause(5000))
                                  return false;
                              piece.assign(1000, 'p');
                              return true;
                          });
        });
    });
}

void tst_TestServer::stopEndsAnswersThatNeverEnd()
{
    QFETCH(Serve, serve);

    TestServer server;
    serve(server);
    QTcpSocket client;
    client.setReadBufferSize(64 * 1024);
    client.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(server.port()));
    QVERIFY(client.waitForConnected(5000));
    client.write(request("/x", "1"));
    // Some of the body has come: the server is inside the answer.
    QByteArray data;
    QVERIFY(QTest::qWaitFor(
        [&] {
            data += client.readAll();
            const qsizetype end = data.indexOf("\r\n\r\n");
            return end >= 0 && data.size() > end + 4;
        },
        5000));
    // Then the client takes no more: an answer that goes on fills the socket, and the server
    // waits in a write that only stop() ends.
    long long sent = -1;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const long long before = sent;
            QTest::qWait(200);
            sent = server.bytesSent("/x");
            return sent == before;
        },
        30000));

    QElapsedTimer stopping;
    stopping.start();
    server.stop();
    const qint64 took = stopping.elapsed();
    qInfo("stop() took %lld ms", took);
    QVERIFY2(took < 2000, qPrintable(QString::number(took)));

    QTcpSocket late;
    late.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(server.port()));
    QVERIFY(!late.waitForConnected(5000));
    QCOMPARE(late.error(), QAbstractSocket::ConnectionRefusedError);
}

QTEST_GUILESS_MAIN(tst_TestServer)
#include "tst_testserver.moc"
