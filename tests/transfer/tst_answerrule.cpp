#include "transfer/AnswerRule.h"
#include "transfer/DownloadFailure.h"

#include <QTest>

using AnswerRule::Answer;
using AnswerRule::Asked;
using AnswerRule::End;
using AnswerRule::Step;

Q_DECLARE_METATYPE(AnswerRule::Answer)
Q_DECLARE_METATYPE(AnswerRule::Asked)
Q_DECLARE_METATYPE(AnswerRule::Step)
Q_DECLARE_METATYPE(AnswerRule::End)

namespace {

const QByteArray etag = "\"v1\"";

// An answer of a file of `length` bytes (-1: none given), with a strong ETag and ranges.
Answer answer(int status, qint64 length = 1000)
{
    Answer a;
    a.fields.status = status;
    a.fields.contentLength = length;
    a.fields.etag = etag;
    a.fields.acceptRanges = "bytes";
    return a;
}

Answer with(Answer a, const std::function<void(Answer &)> &change)
{
    change(a);
    return a;
}

Asked whole()
{
    return Asked();
}

Asked rest(qint64 from, qint64 total)
{
    Asked asked;
    asked.from = from;
    asked.total = total;
    asked.validator = etag;
    return asked;
}

} // namespace

class tst_AnswerRule : public QObject
{
    Q_OBJECT

private slots:
    void decide_data();
    void decide();
    void bodyEnd_data();
    void bodyEnd();
    void confirmation_data();
    void confirmation();
};

void tst_AnswerRule::decide_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<Asked>("asked");
    QTest::addColumn<Step>("step");
    QTest::addColumn<int>("code");       // with Fail
    QTest::addColumn<int>("httpStatus"); // with Fail
    QTest::addColumn<qint64>("total");   // with WholeFile and Continue

    using F = DownloadFailure;
    const Asked limited = [] {
        Asked a;
        a.maxBodyBytes = 1000;
        return a;
    }();
    const Asked conditional = [] {
        Asked a;
        a.ifModifiedSince = true;
        return a;
    }();

    QTest::newRow("200: the whole file")
        << answer(200) << whole() << Step::WholeFile << 0 << 0 << qint64(1000);
    QTest::newRow("200 without a length")
        << answer(200, -1) << whole() << Step::WholeFile << 0 << 0 << qint64(-1);
    QTest::newRow("chunked: its Content-Length is void")
        << with(answer(200), [](Answer &a) { a.transferEncoding = "chunked"; }) << whole()
        << Step::WholeFile << 0 << 0 << qint64(-1);
    QTest::newRow("206 that continues the file")
        << with(answer(206, 600), [](Answer &a) { a.fields.contentRange = "bytes 400-999/1000"; })
        << rest(400, 1000) << Step::Continue << 0 << 0 << qint64(1000);
    QTest::newRow("206 of another range: start again")
        << with(answer(206, 600), [](Answer &a) { a.fields.contentRange = "bytes 401-999/1000"; })
        << rest(400, 1000) << Step::StartAgain << 0 << 0 << qint64(-1);
    QTest::newRow("200 to a Range: the whole file")
        << answer(200) << rest(400, 1000) << Step::WholeFile << 0 << 0 << qint64(1000);
    QTest::newRow("416 to a resume: start again")
        << answer(416, 0) << rest(400, 1000) << Step::StartAgain << 0 << 0 << qint64(-1);
    QTest::newRow("416 unasked: an error page")
        << answer(416, 0) << whole() << Step::Fail << int(F::CannotDownload) << 416 << qint64(-1);
    QTest::newRow("304 asked for")
        << answer(304, 0) << conditional << Step::NotModified << 0 << 0 << qint64(-1);
    QTest::newRow("304 not asked for")
        << answer(304, 0) << whole() << Step::Fail << int(F::Redirect) << 0 << qint64(-1);
    QTest::newRow("302 not followed")
        << answer(302, 0) << whole() << Step::Fail << int(F::Redirect) << 0 << qint64(-1);
    QTest::newRow("404") << answer(404) << whole() << Step::Fail << int(F::CannotDownload) << 404
                         << qint64(-1);
    QTest::newRow("407 from a proxy")
        << answer(407) << whole() << Step::Fail << int(F::CannotDownload) << 407 << qint64(-1);
    QTest::newRow("503") << answer(503) << whole() << Step::Fail << int(F::CannotDownload) << 503
                         << qint64(-1);
    QTest::newRow("gzip though identity was asked")
        << with(answer(200), [](Answer &a) { a.contentEncoding = "gzip"; }) << whole() << Step::Fail
        << int(F::CannotDownload) << 0 << qint64(-1);
    QTest::newRow("Content-Encoding: identity")
        << with(answer(200), [](Answer &a) { a.contentEncoding = "identity"; }) << whole()
        << Step::WholeFile << 0 << 0 << qint64(1000);
    QTest::newRow("two different lengths")
        << with(answer(200), [](Answer &a) { a.conflictingLengths = true; }) << whole()
        << Step::Fail << int(F::CannotDownload) << 0 << qint64(-1);
    QTest::newRow("announced at the limit")
        << answer(200, 1000) << limited << Step::WholeFile << 0 << 0 << qint64(1000);
    QTest::newRow("announced past the limit")
        << answer(200, 1001) << limited << Step::Fail << int(F::TooLarge) << 0 << qint64(-1);
}

void tst_AnswerRule::decide()
{
    QFETCH(Answer, answer);
    QFETCH(Asked, asked);
    QFETCH(Step, step);
    QFETCH(int, code);
    QFETCH(int, httpStatus);
    QFETCH(qint64, total);

    const AnswerRule::Decision d = AnswerRule::decide(answer, asked);
    QCOMPARE(d.step, step);
    if (step == Step::Fail) {
        QCOMPARE(d.code, code);
        QCOMPARE(d.httpStatus, httpStatus);
        QVERIFY(!d.cause.isEmpty());
    }
    if (step == Step::WholeFile || step == Step::Continue)
        QCOMPARE(d.total, total);
}

void tst_AnswerRule::bodyEnd_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<End>("end");

    const Answer chunked = with(answer(200, -1), [](Answer &a) { a.transferEncoding = "chunked"; });
    const Answer closed = answer(200, -1);
    const Answer closedNoRanges = with(closed, [](Answer &a) { a.fields.acceptRanges.clear(); });

    QTest::newRow("every announced byte")
        << answer(200) << qint64(1000) << qint64(1000) << End::Whole;
    QTest::newRow("fewer than announced") << answer(200) << qint64(999) << qint64(1000) << End::Cut;
    QTest::newRow("chunked, ended by its last chunk")
        << chunked << qint64(5) << qint64(-1) << End::Whole;
    QTest::newRow("ended by closing, no ranges: whole")
        << closedNoRanges << qint64(5) << qint64(-1) << End::Whole;
    QTest::newRow("ended by closing, ranges offered: ask")
        << closed << qint64(5) << qint64(-1) << End::AskServer;
}

void tst_AnswerRule::bodyEnd()
{
    QFETCH(Answer, answer);
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(End, end);
    QCOMPARE(AnswerRule::bodyEnd(answer, received, total), end);
}

void tst_AnswerRule::confirmation_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<End>("end");

    auto range416 = [](const QByteArray &contentRange) {
        return with(answer(416, 0),
                    [contentRange](Answer &a) { a.fields.contentRange = contentRange; });
    };
    QTest::newRow("416 naming the bytes received") << range416("bytes */500") << End::Whole;
    QTest::newRow("the whole file of that length") << answer(200, 500) << End::Whole;
    QTest::newRow("416 with another total: the file changed")
        << range416("bytes */700") << End::Cut;
    QTest::newRow("206: there is more") << answer(206, 200) << End::Cut;
    QTest::newRow("a longer whole file") << answer(200, 700) << End::Cut;
    QTest::newRow("a shorter whole file") << answer(200, 300) << End::Unknown;
    QTest::newRow("an error page") << answer(500, 20) << End::Unknown;
}

void tst_AnswerRule::confirmation()
{
    QFETCH(Answer, answer);
    QFETCH(End, end);
    QCOMPARE(AnswerRule::confirmation(answer, 500), end);
}

QTEST_APPLESS_MAIN(tst_AnswerRule)
#include "tst_answerrule.moc"
