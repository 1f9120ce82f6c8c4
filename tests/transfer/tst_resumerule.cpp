#include "transfer/ResumeRule.h"

#include <QTest>

using ResumeRule::Answer;
using ResumeRule::Step;

Q_DECLARE_METATYPE(ResumeRule::Answer)
Q_DECLARE_METATYPE(ResumeRule::Step)

namespace {

const QByteArray etag = "\"v1\"";
const QByteArray date = "Sat, 12 Dec 2026 10:00:00 GMT";

Answer answer(int status, QByteArray contentRange = {}, QByteArray tag = etag,
              QByteArray modified = {}, qint64 length = -1)
{
    Answer a;
    a.status = status;
    a.contentRange = std::move(contentRange);
    a.etag = std::move(tag);
    a.lastModified = std::move(modified);
    a.contentLength = length;
    a.acceptRanges = "bytes";
    return a;
}

} // namespace

class tst_ResumeRule : public QObject
{
    Q_OBJECT

private slots:
    void validator_data();
    void validator();
    void decide_data();
    void decide();
    void confirmsEnd_data();
    void confirmsEnd();
};

void tst_ResumeRule::validator_data()
{
    QTest::addColumn<Answer>("whole");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QByteArray>("validator");
    QTest::addColumn<bool>("resumable");

    QTest::newRow("strong ETag") << answer(200, {}, etag, date) << qint64(10) << etag << true;
    QTest::newRow("Last-Modified alone") << answer(200, {}, {}, date) << qint64(10) << date << true;
    QTest::newRow("weak ETag: Last-Modified")
        << answer(200, {}, "W/\"v1\"", date) << qint64(10) << date << true;
    QTest::newRow("weak ETag alone")
        << answer(200, {}, "W/\"v1\"") << qint64(10) << QByteArray() << false;
    QTest::newRow("unknown length") << answer(200) << qint64(-1) << etag << false;
    Answer noRanges = answer(200);
    noRanges.acceptRanges = "none";
    QTest::newRow("Accept-Ranges: none") << noRanges << qint64(10) << etag << false;
}

void tst_ResumeRule::validator()
{
    QFETCH(Answer, whole);
    QFETCH(qint64, total);
    QFETCH(QByteArray, validator);
    QFETCH(bool, resumable);
    QCOMPARE(ResumeRule::validatorOf(whole), validator);
    QCOMPARE(ResumeRule::resumable(whole, total), resumable);
    if (resumable) {
        QCOMPARE(ResumeRule::rangeValue(4), QByteArray("bytes=4-"));
        QCOMPARE(ResumeRule::ifRangeValue(validator), validator);
    }
}

void tst_ResumeRule::decide_data()
{
    QTest::addColumn<Answer>("reply");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<QByteArray>("sent"); // validator named in If-Range
    QTest::addColumn<Step>("step");

    // A file of 1000 bytes, 400 of which are held.
    QTest::newRow("206, the rest, same ETag") << answer(206, "bytes 400-999/1000", etag, {}, 600)
                                              << qint64(400) << etag << Step::Continue;
    QTest::newRow("206, the rest, length not given")
        << answer(206, "bytes 400-999/1000") << qint64(400) << etag << Step::Continue;
    QTest::newRow("206, same Last-Modified")
        << answer(206, "bytes 400-999/1000", {}, date) << qint64(400) << date << Step::Continue;
    QTest::newRow("206, another ETag")
        << answer(206, "bytes 400-999/1000", "\"v2\"") << qint64(400) << etag << Step::StartAgain;
    QTest::newRow("206 without the ETag sent")
        << answer(206, "bytes 400-999/1000", {}) << qint64(400) << etag << Step::StartAgain;
    QTest::newRow("206, another Last-Modified")
        << answer(206, "bytes 400-999/1000", {}, "Sun, 13 Dec 2026 10:00:00 GMT") << qint64(400)
        << date << Step::StartAgain;
    QTest::newRow("206, weak form of the ETag sent")
        << answer(206, "bytes 400-999/1000", "W/\"v1\"") << qint64(400) << etag << Step::StartAgain;
    QTest::newRow("206 naming another total")
        << answer(206, "bytes 400-1999/2000") << qint64(400) << etag << Step::StartAgain;
    QTest::newRow("206 from another byte")
        << answer(206, "bytes 401-999/1000") << qint64(400) << etag << Step::StartAgain;
    QTest::newRow("206 ending early")
        << answer(206, "bytes 400-998/1000") << qint64(400) << etag << Step::StartAgain;
    QTest::newRow("206 of unknown total")
        << answer(206, "bytes 400-999/*") << qint64(400) << etag << Step::StartAgain;
    QTest::newRow("206, length not the rest") << answer(206, "bytes 400-999/1000", etag, {}, 601)
                                              << qint64(400) << etag << Step::StartAgain;
    QTest::newRow("206 with a sign in the range")
        << answer(206, "bytes +400-999/1000") << qint64(400) << etag << Step::StartAgain;
    QTest::newRow("206 in other units")
        << answer(206, "items 400-999/1000") << qint64(400) << etag << Step::StartAgain;
    QTest::newRow("206 never asked for")
        << answer(206, "bytes 0-999/1000") << qint64(0) << QByteArray() << Step::StartAgain;
    QTest::newRow("416 to our resume")
        << answer(416, "bytes */1000") << qint64(400) << etag << Step::StartAgain;
    QTest::newRow("200 to a resume: the whole file")
        << answer(200, {}, etag, {}, 1000) << qint64(400) << etag << Step::WholeFile;
    QTest::newRow("200 to a first request")
        << answer(200, {}, etag, {}, 1000) << qint64(0) << QByteArray() << Step::WholeFile;
}

void tst_ResumeRule::decide()
{
    QFETCH(Answer, reply);
    QFETCH(qint64, from);
    QFETCH(QByteArray, sent);
    QFETCH(Step, step);
    QCOMPARE(ResumeRule::decide(reply, from, 1000, sent), step);
}

void tst_ResumeRule::confirmsEnd_data()
{
    QTest::addColumn<Answer>("reply");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<bool>("confirms"); // that a body of that many bytes is whole

    QTest::newRow("416 naming the total") << answer(416, "bytes */1000") << qint64(1000) << true;
    QTest::newRow("416 naming a larger total")
        << answer(416, "bytes */1001") << qint64(1000) << false;
    QTest::newRow("416 without Content-Range") << answer(416) << qint64(1000) << false;
    QTest::newRow("200 of that length") << answer(200, {}, etag, {}, 1000) << qint64(1000) << true;
    QTest::newRow("200 longer") << answer(200, {}, etag, {}, 1001) << qint64(1000) << false;
    QTest::newRow("200 of unknown length") << answer(200) << qint64(1000) << false;
    QTest::newRow("206: more to come")
        << answer(206, "bytes 1000-1099/1100") << qint64(1000) << false;
    QTest::newRow("404") << answer(404) << qint64(1000) << false;
    QTest::newRow("empty: 416 naming 0") << answer(416, "bytes */0") << qint64(0) << true;
    QTest::newRow("empty: 200 of no length") << answer(200) << qint64(0) << false;
}

void tst_ResumeRule::confirmsEnd()
{
    QFETCH(Answer, reply);
    QFETCH(qint64, received);
    QFETCH(bool, confirms);
    QCOMPARE(ResumeRule::confirmsEnd(reply, received), confirms);
}

QTEST_APPLESS_MAIN(tst_ResumeRule)
#include "tst_resumerule.moc"
