/*
 * Table-driven tests of AnswerRule, which reads an HTTP answer's head and decides what a download
 * does next, and of the entity-tag helpers IsEntityTag and SameEntityTagWeakly. The helpers
 * answer(), with(), whole() and rest() build the Answer and Asked values the rows use. By default
 * an answer is a 1000-byte file with a strong tag and byte ranges, and rest() asks for the rest of
 * that file, carrying the same tag. Each _data slot fills a table of inputs and expected outcomes,
 * and its partner slot feeds one row to readField, isRedirect, redirect, decide, bodyEnd or
 * confirmation and compares the result.
 */
#include "transfer/AnswerRule.h"
#include "transfer/DownloadFailure.h"
#include "transfer/EntityTag.h"

#include <QTest>
#include <QUrl>

using AnswerRule::Answer;
using AnswerRule::Asked;
using AnswerRule::End;
using AnswerRule::Step;

// Answer, Asked, Step and End are carried in QTest columns, so each must be a declared metatype.
Q_DECLARE_METATYPE(AnswerRule::Answer)
Q_DECLARE_METATYPE(AnswerRule::Asked)
Q_DECLARE_METATYPE(AnswerRule::Step)
Q_DECLARE_METATYPE(AnswerRule::End)

namespace {

// This is the strong tag that every answer() carries and every rest() asks with, so by default a
// resumed request and its answer name the same file. A row changes it to model a changed file.
const QByteArray etag = "\"v1\"";

// An answer of a file of `length` bytes (-1: none given), with a strong ETag and ranges.
Answer answer(int status, qint64 length = 1000)
{
    Answer a;
    a.fields.status = status;
    a.fields.contentLength = length;
    a.fields.etag = etag;
    // Accept-Ranges: bytes is what makes bodyEnd ask the server about a body ended by closing;
    // closedNoRanges clears it to get Whole instead.
    a.fields.acceptRanges = "bytes";
    return a;
}

// The answer is taken by value, so each row changes its own copy, and a shared base such as closed
// stays as it was for the next row.
Answer with(Answer a, const std::function<void(Answer &)> &change)
{
    change(a);
    return a;
}

// An Asked at its defaults, which the rows treat as a plain request for the whole file: an unasked
// 304 or 416 fails with it.
Asked whole()
{
    return Asked();
}

// Every field an answer's head gave, one "name=value" each, in a fixed order; what a table
// row compares.
QString fieldsOf(const Answer &a)
{
    // Every field is listed in a fixed order, so fieldsOf of an Answer read from no lines is the
    // empty string.
    QStringList out;
    auto add = [&out](const char *name, const QByteArray &value) {
        if (!value.isEmpty())
            out << QLatin1String(name) + QLatin1Char('=') + QString::fromLatin1(value);
    };
    // A negative contentLength means no length was read, and conflicting comes after it. So a
    // length that could not be read at all shows conflicting alone, and 10 then 12 shows length=10
    // conflicting.
    if (a.fields.contentLength >= 0)
        out << QStringLiteral("length=%1").arg(a.fields.contentLength);
    if (a.conflictingLengths)
        out << QStringLiteral("conflicting");
    add("etag", a.fields.etag);
    add("modified", a.fields.lastModified);
    add("ranges", a.fields.acceptRanges);
    add("range", a.fields.contentRange);
    add("encoding", a.contentEncoding);
    add("transfer", a.transferEncoding);
    add("location", a.location);
    add("type", a.contentType);
    return out.join(QLatin1Char(' '));
}

// For example, rest(400, 1000) asks for the file from byte 400 of a file last seen at 1000 bytes,
// with the kept tag as its validator.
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
    void readField_data();
    void readField();
    void isRedirect_data();
    void isRedirect();
    void redirect_data();
    void redirect();
    void decide_data();
    void decide();
    void bodyEnd_data();
    void bodyEnd();
    void confirmation_data();
    void confirmation();
    void entityTag_data();
    void entityTag();
    void weakComparison_data();
    void weakComparison();
    void toldWhy_data();
    void toldWhy();
};

void tst_AnswerRule::readField_data()
{
    QTest::addColumn<QList<QByteArray>>("lines"); // of one answer's head, as curl hands them
    QTest::addColumn<QString>("fields");          // fieldsOf() the answer read from them

    using Lines = QList<QByteArray>;
    QTest::newRow("nothing") << Lines{} << QString();
    QTest::newRow("every field read")
        << Lines{"Content-Length: 1000\r\n",
                 "ETag: \"v1\"\r\n",
                 "Last-Modified: Sat, 12 Dec 2026 10:00:00 GMT\r\n",
                 "Accept-Ranges: bytes\r\n",
                 "Content-Range: bytes 400-999/1000\r\n",
                 "Content-Encoding: gzip\r\n",
                 "Transfer-Encoding: chunked\r\n",
                 "Location: /next\r\n",
                 "Content-Type: application/octet-stream\r\n"}
        << QStringLiteral("length=1000 etag=\"v1\" modified=Sat, 12 Dec 2026 10:00:00 GMT "
                          "ranges=bytes range=bytes 400-999/1000 encoding=gzip "
                          "transfer=chunked location=/next type=application/octet-stream");
    QTest::newRow("names in any case, blanks around the value")
        << Lines{"content-LENGTH:   7  \r\n", "eTaG:\"x\"\r\n"}
        << QStringLiteral("length=7 etag=\"x\"");
    QTest::newRow("other fields and noise are not read")
        << Lines{"Server: test\r\n", "  folded continuation\r\n", ": no name\r\n", "no colon\r\n"}
        << QString();
    QTest::newRow("a colon in the value stays") << Lines{"Location: http://127.0.0.1:80/a\r\n"}
                                                << QStringLiteral("location=http://127.0.0.1:80/a");
    // Equal repeats of the length, in separate fields or in one list, count as one length.
    // Different ones keep the first and set conflictingLengths, which decide turns into a
    // CannotDownload failure.
    QTest::newRow("two equal Content-Length fields: one length")
        << Lines{"Content-Length: 10\r\n", "Content-Length: 10\r\n"} << QStringLiteral("length=10");
    QTest::newRow("a list of equal lengths: one length")
        << Lines{"Content-Length: 10, 10\r\n"} << QStringLiteral("length=10");
    QTest::newRow("two different Content-Length fields")
        << Lines{"Content-Length: 10\r\n", "Content-Length: 12\r\n"}
        << QStringLiteral("length=10 conflicting");
    QTest::newRow("a list of different lengths")
        << Lines{"Content-Length: 10, 12\r\n"} << QStringLiteral("length=10 conflicting");
    // A length that is negative or no number leaves no length at all, only the conflicting mark.
    QTest::newRow("a negative length")
        << Lines{"Content-Length: -1\r\n"} << QStringLiteral("conflicting");
    QTest::newRow("a length that is no number")
        << Lines{"Content-Length: ten\r\n"} << QStringLiteral("conflicting");
}

void tst_AnswerRule::readField()
{
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QString, fields);

    Answer read;
    // Each line goes to readField on its own, in order, so later lines add to what earlier ones
    // set on the same Answer.
    for (const QByteArray &line : lines)
        AnswerRule::readField(read, line);
    // Comparing the joined text checks every field at once, including that no field was set by a
    // line that should be ignored.
    QCOMPARE(fieldsOf(read), fields);
}

void tst_AnswerRule::isRedirect_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<bool>("redirect");

    // Only these five statuses count as redirects, and only with a Location.
    for (int status : {301, 302, 303, 307, 308})
        QTest::addRow("%d with Location", status) << status << QByteArray("/next") << true;
    QTest::newRow("302 without Location") << 302 << QByteArray() << false;
    // A Location alone does not make a redirect: 300, 304 and 200 with one are final answers that
    // decide reads.
    QTest::newRow("300 with Location: final") << 300 << QByteArray("/next") << false;
    QTest::newRow("304 with Location: final") << 304 << QByteArray("/next") << false;
    QTest::newRow("200 with Location: final") << 200 << QByteArray("/next") << false;
}

void tst_AnswerRule::isRedirect()
{
    QFETCH(int, status);
    QFETCH(QByteArray, location);
    QFETCH(bool, redirect);

    Answer a;
    a.fields.status = status;
    a.location = location;
    QCOMPARE(AnswerRule::isRedirect(a), redirect);
}

void tst_AnswerRule::redirect_data()
{
    QTest::addColumn<QString>("from");        // where the redirected request went
    QTest::addColumn<QByteArray>("location"); // as the answer gives it
    QTest::addColumn<int>("followed");        // redirects of the request before this one
    QTest::addColumn<QString>("cause");       // of the refusal; empty: followed

    const QString http = QStringLiteral("http://example.test/a/pkg.exe");
    const QString https = QStringLiteral("https://example.test/a/pkg.exe");
    const QString followed;
    const QString tooMany = QStringLiteral("too many redirects");
    const QString scheme = QStringLiteral("redirect to another scheme");
    const QString downgrade = QStringLiteral("redirect from https to http");

    QTest::newRow("http to http") << http << QByteArray("http://other.test/pkg.exe") << 0
                                  << followed;
    QTest::newRow("relative") << http << QByteArray("../b/pkg.exe") << 0 << followed;
    QTest::newRow("http to https")
        << http << QByteArray("https://example.test/pkg.exe") << 0 << followed;
    QTest::newRow("https to https")
        << https << QByteArray("https://other.test/pkg.exe") << 0 << followed;
    // A relative or scheme-relative Location is resolved against the https address and stays
    // https, so it is no downgrade.
    QTest::newRow("https, relative: stays https")
        << https << QByteArray("/b/pkg.exe") << 0 << followed;
    QTest::newRow("https, scheme-relative: stays https")
        << https << QByteArray("//other.test/pkg.exe") << 0 << followed;
    QTest::newRow("scheme in capitals")
        << http << QByteArray("HTTPS://example.test/pkg.exe") << 0 << followed;
    // With 9 redirects already followed, the tenth is still followed; at 10 the eleventh is
    // refused. The last row shows that the count is checked before the scheme, since ftp there
    // gives too many redirects.
    QTest::newRow("the tenth") << http << QByteArray("/b/pkg.exe") << 9 << followed;
    QTest::newRow("the eleventh") << http << QByteArray("/b/pkg.exe") << 10 << tooMany;
    QTest::newRow("https to http")
        << https << QByteArray("http://example.test/pkg.exe") << 0 << downgrade;
    QTest::newRow("https to HTTP in capitals")
        << https << QByteArray("HTTP://example.test/pkg.exe") << 0 << downgrade;
    // Any scheme other than http or https is refused, and scheme letters are compared whatever
    // their case, as the capitals rows show.
    QTest::newRow("to ftp") << http << QByteArray("ftp://example.test/pkg.exe") << 0 << scheme;
    QTest::newRow("to file") << http << QByteArray("file:///etc/hostname") << 0 << scheme;
    QTest::newRow("to javascript") << http << QByteArray("javascript:alert(1)") << 0 << scheme;
    QTest::newRow("the eleventh, to ftp")
        << http << QByteArray("ftp://example.test/") << 10 << tooMany;
}

void tst_AnswerRule::redirect()
{
    QFETCH(QString, from);
    QFETCH(QByteArray, location);
    QFETCH(int, followed);
    QFETCH(QString, cause);

    Answer a;
    a.fields.status = 302;
    a.location = location;
    const AnswerRule::Decision d = AnswerRule::redirect(a, QUrl(from), followed);
    // An empty cause means the row expects the redirect to be followed, and no other field of the
    // decision is checked then.
    if (cause.isEmpty()) {
        QCOMPARE(d.step, Step::Follow);
        return;
    }
    QCOMPARE(d.step, Step::Fail);
    // A refused redirect is a Redirect failure that carries httpStatus 0, not the 302 itself, and
    // its cause is the exact text of the row.
    QCOMPARE(d.code, int(DownloadFailure::Redirect));
    QCOMPARE(d.httpStatus, 0);
    QCOMPARE(d.cause, cause);
}

void tst_AnswerRule::decide_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<Asked>("asked");
    QTest::addColumn<Step>("step");
    QTest::addColumn<int>("code");       // with Fail
    QTest::addColumn<int>("httpStatus"); // with Fail
    QTest::addColumn<qint64>("total");   // with WholeFile and Continue

    using F = DownloadFailure;
    // A size limit of 1000 bytes: an answer announcing exactly 1000 is taken, and one announcing
    // 1001 fails as TooLarge before any body is read.
    const Asked limited = [] {
        Asked a;
        a.maxBodyBytes = 1000;
        return a;
    }();
    // A request made conditional by time; only a request asked this way, or by tag, reads a 304 as
    // NotModified rather than as a failure.
    const Asked conditional = [] {
        Asked a;
        a.ifModifiedSince = true;
        return a;
    }();

    // A 200 gives WholeFile with the announced length as its total, or -1 when no length was
    // given.
    QTest::newRow("200: the whole file")
        << answer(200) << whole() << Step::WholeFile << 0 << 0 << qint64(1000);
    QTest::newRow("200 without a length")
        << answer(200, -1) << whole() << Step::WholeFile << 0 << 0 << qint64(-1);
    // With Transfer-Encoding: chunked the expected total is -1, although the answer still says
    // 1000 bytes.
    QTest::newRow("chunked: its Content-Length is void")
        << with(answer(200), [](Answer &a) { a.transferEncoding = "chunked"; }) << whole()
        << Step::WholeFile << 0 << 0 << qint64(-1);
    // A 206 must start at the asked offset: bytes 400-999/1000 continues from 400 with total 1000,
    // while 401-999/1000 makes the download start again.
    QTest::newRow("206 that continues the file")
        << with(answer(206, 600), [](Answer &a) { a.fields.contentRange = "bytes 400-999/1000"; })
        << rest(400, 1000) << Step::Continue << 0 << 0 << qint64(1000);
    QTest::newRow("206 of another range: start again")
        << with(answer(206, 600), [](Answer &a) { a.fields.contentRange = "bytes 401-999/1000"; })
        << rest(400, 1000) << Step::StartAgain << 0 << 0 << qint64(-1);
    QTest::newRow("200 to a Range: the whole file")
        << answer(200) << rest(400, 1000) << Step::WholeFile << 0 << 0 << qint64(1000);
    // A 416 starts again when a range was asked for, but to a plain request it is an error page
    // failing with status 416.
    QTest::newRow("416 to a resume: start again")
        << answer(416, 0) << rest(400, 1000) << Step::StartAgain << 0 << 0 << qint64(-1);
    QTest::newRow("416 unasked: an error page")
        << answer(416, 0) << whole() << Step::Fail << int(F::CannotDownload) << 416 << qint64(-1);
    QTest::newRow("304 asked for")
        << answer(304, 0) << conditional << Step::NotModified << 0 << 0 << qint64(-1);
    const Asked byTag = [] {
        Asked a;
        a.ifNoneMatch = true;
        return a;
    }();
    QTest::newRow("304 asked for by entity tag alone")
        << answer(304, 0) << byTag << Step::NotModified << 0 << 0 << qint64(-1);
    // Asked by time alone (through a cache), the 304 is read with the tag kept with the file.
    const Asked byTimeKeptTag = [] {
        Asked a;
        a.ifModifiedSince = true;
        a.keptTag = etag;
        return a;
    }();
    // tagged makes a 304 whose ETag is replaced. An empty tag, or one not in quotes, is no usable
    // tag, so it cannot contradict the kept tag and the time decides.
    auto tagged = [](const QByteArray &tag) {
        return with(answer(304, 0), [tag](Answer &a) { a.fields.etag = tag; });
    };
    QTest::newRow("304 with the kept tag")
        << answer(304, 0) << byTimeKeptTag << Step::NotModified << 0 << 0 << qint64(-1);
    QTest::newRow("304 with the kept tag, marked weak")
        << tagged("W/\"v1\"") << byTimeKeptTag << Step::NotModified << 0 << 0 << qint64(-1);
    QTest::newRow("304 without a tag: the time decides")
        << tagged("") << byTimeKeptTag << Step::NotModified << 0 << 0 << qint64(-1);
    QTest::newRow("304 with no usable tag: the time decides")
        << tagged("v0") << byTimeKeptTag << Step::NotModified << 0 << 0 << qint64(-1);
    // A 304 whose quoted tag differs from the kept one, even under weak comparison, is read as
    // Changed, whether it was asked for by time alone or by tag too.
    QTest::newRow("304 with another tag: an older build put back")
        << tagged("\"v0\"") << byTimeKeptTag << Step::Changed << 0 << 0 << qint64(-1);
    Asked byBoth = byTimeKeptTag;
    byBoth.ifNoneMatch = true;
    QTest::newRow("304 with another tag, asked by tag too")
        << tagged("\"v0\"") << byBoth << Step::Changed << 0 << 0 << qint64(-1);
    // An unasked 304 or an unfollowed 302 fails as Redirect with status 0, while 404, 407 and 503
    // fail as CannotDownload and carry their status.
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
    // Any Content-Encoding other than identity fails as CannotDownload with status 0, including
    // other names, capitals and a list that also names identity.
    QTest::newRow("gzip though identity was asked")
        << with(answer(200), [](Answer &a) { a.contentEncoding = "gzip"; }) << whole() << Step::Fail
        << int(F::CannotDownload) << 0 << qint64(-1);
    for (const char *encoding : {"deflate", "br", "x-gzip", "GZIP", "gzip, identity"}) {
        QTest::addRow("%s though identity was asked", encoding)
            << with(answer(200), [encoding](Answer &a) { a.contentEncoding = encoding; }) << whole()
            << Step::Fail << int(F::CannotDownload) << 0 << qint64(-1);
    }
    // Only the exact value identity is accepted, and it changes neither the step nor the total.
    QTest::newRow("Content-Encoding: identity")
        << with(answer(200), [](Answer &a) { a.contentEncoding = "identity"; }) << whole()
        << Step::WholeFile << 0 << 0 << qint64(1000);
    // conflictingLengths alone is enough to fail, even though the answer also carries a usable
    // length of 1000.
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

    // Decision fields are compared only where the step gives them meaning: code, status and a
    // non-empty cause with Fail, and the total with WholeFile and Continue.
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

    // Three bodies without a length: chunked ends on its last chunk. One ended by closing is taken
    // whole when ranges are not offered; otherwise the server is asked whether more is left.
    const Answer chunked = with(answer(200, -1), [](Answer &a) { a.transferEncoding = "chunked"; });
    const Answer closed = answer(200, -1);
    const Answer closedNoRanges = with(closed, [](Answer &a) { a.fields.acceptRanges.clear(); });

    QTest::newRow("every announced byte")
        << answer(200) << qint64(1000) << qint64(1000) << End::Whole;
    // 999 of an announced 1000 is Cut, so a short body is not taken as the whole file.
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
    // After 500 bytes, a total of 500 (a 416 naming it, or a 200 of 500 bytes) means Whole. A
    // larger total or a 206 means Cut. A shorter file or an error page leaves it Unknown.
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
    // Every row is judged against the same 500 bytes already received.
    QCOMPARE(AnswerRule::confirmation(answer, 500), end);
}

// Which kept entity tags a request carries back (If-None-Match): they come from a file's
// attributes, where anyone who may write the file may have put anything.
void tst_AnswerRule::entityTag_data()
{
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<bool>("usable");

    // Tags are checked as raw bytes: a W/ prefix, empty quotes and bytes above 127 are accepted.
    QTest::newRow("strong") << QByteArray(R"("5f2a-1c0")") << true;
    QTest::newRow("weak") << QByteArray(R"(W/"5f2a-1c0")") << true;
    QTest::newRow("empty quotes") << QByteArray(R"("")") << true;
    QTest::newRow("obs-text") << QByteArray("\"\xe6\x96\x87\"") << true;
    // MaxEntityTagBytes bounds the whole tag, quotes included: two quotes plus MaxEntityTagBytes -
    // 2 letters is at the bound, and one more letter is past it.
    QTest::newRow("at the bound") << ('"' + QByteArray(MaxEntityTagBytes - 2, 'a') + '"') << true;
    QTest::newRow("past the bound")
        << ('"' + QByteArray(MaxEntityTagBytes - 1, 'a') + '"') << false;
    QTest::newRow("nothing") << QByteArray() << false;
    QTest::newRow("unquoted") << QByteArray("5f2a-1c0") << false;
    QTest::newRow("cut short") << QByteArray(R"("5f2a)") << false;
    QTest::newRow("lone quote") << QByteArray(R"(")") << false;
    QTest::newRow("weak mark alone") << QByteArray("W/") << false;
    // Quotes, spaces and line breaks inside are refused, so a kept tag cannot end early or add a
    // header line such as X-Evil to a request.
    QTest::newRow("a quote inside") << QByteArray(R"("a"b")") << false;
    QTest::newRow("a space inside") << QByteArray(R"("a b")") << false;
    QTest::newRow("a line break inside") << QByteArray("\"a\r\nX-Evil: 1\"") << false;
    // Only a capital W/ marks a weak tag.
    QTest::newRow("lower-case weak mark") << QByteArray(R"(w/"a")") << false;
}

void tst_AnswerRule::entityTag()
{
    QFETCH(QByteArray, tag);
    QFETCH(bool, usable);
    QCOMPARE(IsEntityTag(tag), usable);
}

// RFC 9110's own table (8.8.3.2): the weak comparison, which If-None-Match uses and a 304 is read
// with, takes a tag marked weak for the same as one that is not.
void tst_AnswerRule::weakComparison_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("same");

    QTest::newRow("W/1, W/1") << QByteArray(R"(W/"1")") << QByteArray(R"(W/"1")") << true;
    QTest::newRow("W/1, W/2") << QByteArray(R"(W/"1")") << QByteArray(R"(W/"2")") << false;
    QTest::newRow("W/1, 1") << QByteArray(R"(W/"1")") << QByteArray(R"("1")") << true;
    QTest::newRow("1, 1") << QByteArray(R"("1")") << QByteArray(R"("1")") << true;
    QTest::newRow("1, 2") << QByteArray(R"("1")") << QByteArray(R"("2")") << false;
    // Values that are not tags compare unequal even to themselves, the empty value included.
    QTest::newRow("unquoted is no tag") << QByteArray("1") << QByteArray("1") << false;
    QTest::newRow("nothing is no tag") << QByteArray() << QByteArray() << false;
}

void tst_AnswerRule::weakComparison()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, same);
    QCOMPARE(SameEntityTagWeakly(a, b), same);
    // Each pair is checked in both orders, so the comparison must give the same answer either way.
    QCOMPARE(SameEntityTagWeakly(b, a), same);
}

// What a request that ended on purpose is told by in a log, instead of curl's words for a
// transfer ended by its caller.
void tst_AnswerRule::toldWhy_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<Asked>("asked");
    QTest::addColumn<QString>("cause");

    Asked conditional;
    conditional.ifModifiedSince = true;
    conditional.keptTag = etag;
    // Each cause is the exact text decide gives for an answer that ends the request on purpose.
    QTest::newRow("304") << answer(304, 0) << conditional << QStringLiteral("not modified");
    QTest::newRow("304 of another file")
        << with(answer(304, 0), [](Answer &a) { a.fields.etag = "\"v0\""; }) << conditional
        << QStringLiteral("another entity tag: the file changed");
    // BusyBox httpd ignores If-Range: the range asked for, of the file it has now.
    QTest::newRow("the range asked for, of a changed file")
        << with(answer(206, 600),
                [](Answer &a) {
                    // The range matches the asked offset, so only the tag v2 against the kept v1
                    // shows that the file changed.
                    a.fields.contentRange = "bytes 400-999/1000";
                    a.fields.etag = "\"v2\"";
                })
        << rest(400, 1000) << QStringLiteral("the file changed");
    QTest::newRow("another range")
        << with(answer(206, 600), [](Answer &a) { a.fields.contentRange = "bytes 0-599/1000"; })
        << rest(400, 1000) << QStringLiteral("the server sent another range");
    // A 416 to a resume gives the same cause as a 206 of another range.
    QTest::newRow("416 to a resume")
        << answer(416, 0) << rest(400, 1000) << QStringLiteral("the server sent another range");
}

void tst_AnswerRule::toldWhy()
{
    QFETCH(Answer, answer);
    QFETCH(Asked, asked);
    QFETCH(QString, cause);
    QCOMPARE(AnswerRule::decide(answer, asked).cause, cause);
}

// No application object is made: every rule here runs as a plain function call on values.
QTEST_APPLESS_MAIN(tst_AnswerRule)
#include "tst_answerrule.moc"
