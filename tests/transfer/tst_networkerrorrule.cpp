#include "transfer/DownloadFailure.h"
#include "transfer/NetworkErrorRule.h"

#include <QTest>
#include <cerrno>
#include <utility>

Q_DECLARE_METATYPE(CURLcode)

// What each of curl's results means for a download: a break asked for again, or a failure at
// once, with which code and words.
class tst_NetworkErrorRule : public QObject
{
    Q_OBJECT

private slots:
    void rule_data();
    void rule();
};

void tst_NetworkErrorRule::rule_data()
{
    QTest::addColumn<CURLcode>("result");
    QTest::addColumn<long>("osErrno"); // behind a failed receive; 0: curl's own refusal
    QTest::addColumn<bool>("isBreak");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("words"); // empty: curl's own message

    using F = DownloadFailure;
    const int cannot = F::CannotDownload;
    const QString curls;
    const QString closedByServer = QStringLiteral("connection closed by the server");

    // The connection or the way to the server failed: asked for again.
    QTest::newRow("connection refused")
        << CURLE_COULDNT_CONNECT << 0L << true << cannot << QStringLiteral("connection refused");
    QTest::newRow("host not found")
        << CURLE_COULDNT_RESOLVE_HOST << 0L << true << cannot << QStringLiteral("host not found");
    QTest::newRow("closed before the end") << CURLE_PARTIAL_FILE << 0L << true << cannot
                                           << QStringLiteral("connection closed before the end");
    QTest::newRow("nothing came") << CURLE_GOT_NOTHING << 0L << true << cannot << closedByServer;
    QTest::newRow("send failed") << CURLE_SEND_ERROR << 0L << true << cannot << closedByServer;
    QTest::newRow("too slow") << CURLE_OPERATION_TIMEDOUT << 0L << true << cannot << curls;
    QTest::newRow("receive reset by the peer")
        << CURLE_RECV_ERROR << long(ECONNRESET) << true << cannot << closedByServer;
    QTest::newRow("proxy not found") << CURLE_COULDNT_RESOLVE_PROXY << 0L << true
                                     << int(F::Unclassified) << QStringLiteral("proxy not found");

    // The answer breaks the protocol or cannot be trusted: the same next time.
    QTest::newRow("receive refused by curl: a framing fault")
        << CURLE_RECV_ERROR << 0L << false << cannot << curls;
    const std::pair<CURLcode, const char *> refusals[] = {
        {CURLE_WEIRD_SERVER_REPLY, "not HTTP"},
        {CURLE_HTTP2, "HTTP/2 framing"},
        {CURLE_HTTP2_STREAM, "HTTP/2 stream"},
        {CURLE_BAD_CONTENT_ENCODING, "bad content encoding"},
        {CURLE_PEER_FAILED_VERIFICATION, "certificate not trusted"},
        {CURLE_SSL_CONNECT_ERROR, "TLS handshake"},
        {CURLE_SSL_CERTPROBLEM, "client certificate"},
        {CURLE_SSL_CACERT_BADFILE, "CA file unreadable"},
        {CURLE_URL_MALFORMAT, "malformed address"}};
    for (const auto &[result, name] : refusals)
        QTest::newRow(name) << result << 0L << false << cannot << curls;
    QTest::newRow("past the largest body")
        << CURLE_FILESIZE_EXCEEDED << 0L << false << int(F::TooLarge) << curls;

    // Anything else, the redirect limits curl keeps behind AnswerRule's included.
    const std::pair<CURLcode, const char *> others[] = {
        {CURLE_OUT_OF_MEMORY, "out of memory"},
        {CURLE_WRITE_ERROR, "write callback refused"},
        {CURLE_TOO_MANY_REDIRECTS, "curl's redirect limit"},
        {CURLE_UNSUPPORTED_PROTOCOL, "curl's protocol limit"},
        {CURLE_ABORTED_BY_CALLBACK, "aborted by a callback"}};
    for (const auto &[result, name] : others)
        QTest::newRow(name) << result << 0L << false << int(F::Unclassified) << curls;
}

void tst_NetworkErrorRule::rule()
{
    QFETCH(CURLcode, result);
    QFETCH(long, osErrno);
    QFETCH(bool, isBreak);
    QFETCH(int, code);
    QFETCH(QString, words);

    const NetworkErrorRule rule = networkErrorRule(result, osErrno);
    QCOMPARE(rule.isBreak, isBreak);
    QCOMPARE(rule.code, code);
    QCOMPARE(rule.words ? QString::fromLatin1(rule.words) : QString(), words);
}

QTEST_APPLESS_MAIN(tst_NetworkErrorRule)
#include "tst_networkerrorrule.moc"
