/*
 * Tests the text that --verbose prints for each DownloadRequest (RequestLine) and the line printed
 * before a retry (RetryLine). The rows show how a request line is built: the URL, then "direct" or
 * "via" and the proxy, then any qualifiers after a comma, then the status, the byte count and the
 * milliseconds. A status of 0 reads "no answer" with the error in parentheses; with any other
 * status the error follows the status in parentheses.
 */
#include "cli/RequestLine.h"

#include <QTest>

// The struct must be registered as a metatype to be a QTest column.
Q_DECLARE_METATYPE(DownloadRequest)

// What --verbose prints for a request, and the line a break gets.
class tst_RequestLine : public QObject
{
    Q_OBJECT

private slots:
    void requestLine_data();
    void requestLine();
    void retryLine();
};

void tst_RequestLine::requestLine_data()
{
    QTest::addColumn<DownloadRequest>("request");
    QTest::addColumn<QString>("line");

    // Each row after the first copies "whole" and changes some of its fields, so the URL and the
    // 840 ms carry over unless changed.
    const QUrl url(QStringLiteral("http://www.quarvo.net/files/Xav2009.exe"));
    DownloadRequest whole;
    whole.url = url;
    whole.status = 200;
    whole.bytes = 6303801;
    whole.milliseconds = 840;
    QTest::newRow("whole, direct") << whole
                                   << QStringLiteral("http://www.quarvo.net/files/Xav2009.exe "
                                                     "direct: 200, 6303801 bytes, 840 ms");
    DownloadRequest current = whole;
    current.proxy = "http://proxy:3128";
    // The chained assignment sets both validator flags, which appear in the line in the order
    // if-none-match, if-modified-since.
    current.ifNoneMatch = current.ifModifiedSince = true;
    current.status = 304;
    current.bytes = 0;
    current.milliseconds = 12;
    QTest::newRow("validators, through a proxy")
        << current
        << QStringLiteral("http://www.quarvo.net/files/Xav2009.exe via http://proxy:3128, "
                          "if-none-match if-modified-since: 304, 0 bytes, 12 ms");
    DownloadRequest resumed = whole;
    // A nonzero start adds "from byte N" after the route.
    resumed.from = 1048576;
    resumed.status = 206;
    resumed.bytes = 5255225;
    QTest::newRow("resumed") << resumed
                             << QStringLiteral("http://www.quarvo.net/files/Xav2009.exe direct, "
                                               "from byte 1048576: 206, 5255225 bytes, 840 ms");
    DownloadRequest check = whole;
    // The end check adds "checking the end" after the route.
    check.endCheck = true;
    check.status = 416;
    check.bytes = 0;
    QTest::newRow("the end's check")
        << check
        << QStringLiteral("http://www.quarvo.net/files/Xav2009.exe direct, checking the end: "
                          "416, 0 bytes, 840 ms");
    DownloadRequest refused = whole;
    refused.proxy = "http://127.0.0.1:3128";
    // Status 0 with an error prints "no answer (…)" in place of a status number.
    refused.status = 0;
    refused.bytes = 0;
    refused.milliseconds = 1;
    refused.error = QStringLiteral("connection refused");
    QTest::newRow("no answer") << refused
                               << QStringLiteral("http://www.quarvo.net/files/Xav2009.exe via "
                                                 "http://127.0.0.1:3128: no answer (connection "
                                                 "refused), 0 bytes, 1 ms");
    DownloadRequest cut = whole;
    cut.bytes = 65536;
    // An error with a real status goes in parentheses after the status.
    cut.error = QStringLiteral("connection closed before the end");
    QTest::newRow("cut short") << cut
                               << QStringLiteral("http://www.quarvo.net/files/Xav2009.exe direct: "
                                                 "200 (connection closed before the end), 65536 "
                                                 "bytes, 840 ms");
}

void tst_RequestLine::requestLine()
{
    QFETCH(DownloadRequest, request);
    QFETCH(QString, line);
    QCOMPARE(RequestLine(request), line);
}

void tst_RequestLine::retryLine()
{
    // In the line, 1500 appears as "2 s", and 2 and 20 as "attempt 2 of 20".
    const DownloadRetry retry{QStringLiteral("connection closed before the end"), 1500, 2, 20};
    QCOMPARE(RetryLine(QStringLiteral("Xav2009.exe"), retry),
             QStringLiteral("Xav2009.exe: connection closed before the end; again in 2 s, "
                            "attempt 2 of 20"));
}

QTEST_APPLESS_MAIN(tst_RequestLine)
#include "tst_requestline.moc"
