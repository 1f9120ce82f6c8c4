#include "AnswerRule.h"

#include "DownloadFailure.h"
#include "EntityTag.h"
#include "web/WebScheme.h"

#include <QUrl>

namespace AnswerRule {

namespace {

Decision failure(qint32 code, const QString &cause, qint32 httpStatus = 0)
{
    Decision d;
    d.step = Step::Fail;
    d.code = code;
    d.httpStatus = httpStatus;
    d.cause = cause;
    return d;
}

Decision step(Step s, qint64 total = -1)
{
    Decision d;
    d.step = s;
    d.total = total;
    return d;
}

Decision told(Step s, const QString &cause)
{
    Decision d = step(s);
    d.cause = cause;
    return d;
}

QString httpCause(int status)
{
    if (status == 407)
        return QStringLiteral("the proxy asks for a password (HTTP 407)");
    return QStringLiteral("HTTP %1").arg(status);
}

} // namespace

void readField(Answer &answer, const QByteArray &line)
{
    const QByteArray field = line.trimmed();
    const qsizetype colon = field.indexOf(':');
    if (colon <= 0)
        return;
    const QByteArray name = field.left(colon).trimmed().toLower();
    const QByteArray value = field.mid(colon + 1).trimmed();
    ResumeRule::Answer &fields = answer.fields;
    if (name == "content-length") {
        // Repeated lengths that agree say one thing; any other is a body that could be read
        // two ways, which decide() refuses.
        for (const QByteArray &part : value.split(',')) {
            bool ok = false;
            const qint64 length = part.trimmed().toLongLong(&ok);
            if (!ok || length < 0 || (fields.contentLength >= 0 && fields.contentLength != length))
                answer.conflictingLengths = true;
            else
                fields.contentLength = length;
        }
    } else if (name == "etag") {
        fields.etag = value;
    } else if (name == "last-modified") {
        fields.lastModified = value;
    } else if (name == "accept-ranges") {
        fields.acceptRanges = value;
    } else if (name == "content-range") {
        fields.contentRange = value;
    } else if (name == "content-encoding") {
        answer.contentEncoding = value;
    } else if (name == "transfer-encoding") {
        answer.transferEncoding = value;
    } else if (name == "location") {
        answer.location = value;
    } else if (name == "content-type") {
        answer.contentType = value;
    }
}

bool Answer::chunked() const
{
    return transferEncoding.toLower().contains("chunked");
}

qint64 Answer::bodyLength() const
{
    return chunked() ? -1 : fields.contentLength;
}

bool isRedirect(const Answer &answer)
{
    const int status = answer.fields.status;
    return !answer.location.isEmpty() &&
           (status == 301 || status == 302 || status == 303 || status == 307 || status == 308);
}

Decision redirect(const Answer &answer, const QUrl &from, int followed)
{
    // Judged here, the same with every libcurl, before curl follows; its own limits
    // (CURLOPT_MAXREDIRS, CURLOPT_REDIR_PROTOCOLS_STR) are only a fence behind this.
    if (followed >= MaxRedirects)
        return failure(DownloadFailure::Redirect, QStringLiteral("too many redirects"));
    const QUrl next = from.resolved(QUrl::fromEncoded(answer.location));
    if (!isWebScheme(next))
        return failure(DownloadFailure::Redirect, QStringLiteral("redirect to another scheme"));
    // A file asked for over https must not come over a connection anyone could change.
    if (from.scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http"))
        return failure(DownloadFailure::Redirect, QStringLiteral("redirect from https to http"));
    return step(Step::Follow);
}

Decision decide(const Answer &answer, const Asked &asked)
{
    const int status = answer.fields.status;
    if (status == 304 && (asked.ifModifiedSince || asked.ifNoneMatch) && asked.from == 0) {
        const QByteArray tag = answer.fields.etag.trimmed();
        if (!asked.keptTag.isEmpty() && IsEntityTag(tag) &&
            !SameEntityTagWeakly(tag, asked.keptTag))
            return told(Step::Changed, QStringLiteral("another entity tag: the file changed"));
        return told(Step::NotModified, QStringLiteral("not modified"));
    }
    // A redirect that was not followed (no Location, 300, 304 not asked for): nothing to save.
    if (status >= 300 && status < 400)
        return failure(DownloadFailure::Redirect, QStringLiteral("HTTP %1").arg(status));
    // A 416 to a resume is the server's word that the range does not fit: start again.
    if (status >= 400 && !(status == 416 && asked.from > 0))
        return failure(DownloadFailure::CannotDownload, httpCause(status), status);
    if (status < 200)
        return failure(DownloadFailure::Unclassified, QStringLiteral("HTTP %1").arg(status));
    // A body that breaks the framing rules could be read two ways: read neither.
    if (answer.conflictingLengths)
        return failure(DownloadFailure::CannotDownload,
                       QStringLiteral("the server sent two different lengths"));
    // We ask for the file as it is; a compressed one would be saved as the package.
    const QByteArray encoding = answer.contentEncoding.trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return failure(DownloadFailure::CannotDownload,
                       QStringLiteral("the server compressed the file"));

    ResumeRule::Answer fields = answer.fields;
    fields.contentLength = answer.bodyLength();
    switch (ResumeRule::decide(fields, asked.from, asked.total, asked.validator)) {
    case ResumeRule::Step::Continue:
        return step(Step::Continue, asked.total);
    case ResumeRule::Step::StartAgain:
        // The range asked for, of a file with another validator: a server that ignores
        // If-Range (BusyBox httpd) sends the rest of the file it has now.
        return told(Step::StartAgain,
                    status == 206 && asked.from > 0 && !asked.validator.isEmpty() &&
                            ResumeRule::contentRangeFits(fields.contentRange, asked.from,
                                                         asked.total, fields.contentLength)
                        ? QStringLiteral("the file changed")
                        : QStringLiteral("the server sent another range"));
    case ResumeRule::Step::WholeFile:
        break;
    }
    const qint64 total = answer.bodyLength();
    if (asked.maxBodyBytes >= 0 && total > asked.maxBodyBytes)
        return failure(DownloadFailure::TooLarge,
                       QStringLiteral("more than %1 bytes").arg(asked.maxBodyBytes));
    return step(Step::WholeFile, total);
}

End bodyEnd(const Answer &answer, qint64 received, qint64 total)
{
    if (total >= 0)
        return received == total ? End::Whole : End::Cut;
    if (answer.chunked())
        return End::Whole;
    return ResumeRule::offersRanges(answer.fields) ? End::AskServer : End::Whole;
}

End confirmation(const Answer &answer, qint64 received)
{
    ResumeRule::Answer fields = answer.fields;
    fields.contentLength = answer.bodyLength();
    if (ResumeRule::confirmsEnd(fields, received))
        return End::Whole;
    const int status = fields.status;
    if (status == 206 || status == 416 || (status == 200 && fields.contentLength > received))
        return End::Cut;
    return End::Unknown;
}

} // namespace AnswerRule
