#include "ResumeRule.h"

namespace ResumeRule {

namespace {

// A strong ETag is a quoted string; a weak one starts "W/", and a Last-Modified time never
// starts with a quote.
bool isStrongEtag(const QByteArray &etag)
{
    return etag.startsWith('"');
}

// A whole number of decimal digits only, or -1.
qint64 digits(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 18)
        return -1;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
    }
    return text.toLongLong();
}

} // namespace

bool offersRanges(const Answer &answer)
{
    return answer.acceptRanges.toLower().contains("bytes");
}

QByteArray validatorOf(const Answer &answer)
{
    const QByteArray etag = answer.etag.trimmed();
    if (isStrongEtag(etag))
        return etag;
    return answer.lastModified.trimmed();
}

bool resumable(const Answer &answer, qint64 total)
{
    // Without a known length the rest of a body cannot be told from a different file.
    return total > 0 && !validatorOf(answer).isEmpty() && offersRanges(answer);
}

QByteArray rangeValue(qint64 from)
{
    return "bytes=" + QByteArray::number(from) + '-';
}

QByteArray ifRangeValue(const QByteArray &validator)
{
    return validator;
}

bool contentRangeFits(const QByteArray &contentRange, qint64 from, qint64 total,
                      qint64 contentLength)
{
    const QByteArray value = contentRange.trimmed();
    if (!value.startsWith("bytes "))
        return false;
    const QByteArray rangeText = value.mid(6).trimmed();
    const qsizetype dash = rangeText.indexOf('-');
    const qsizetype slash = rangeText.indexOf('/');
    if (dash <= 0 || slash <= dash)
        return false;
    const qint64 first = digits(rangeText.left(dash));
    const qint64 last = digits(rangeText.mid(dash + 1, slash - dash - 1));
    const qint64 size = digits(rangeText.mid(slash + 1));
    if (first < 0 || first != from || size != total || last != total - 1)
        return false;
    return contentLength < 0 || contentLength == total - from;
}

Step decide(const Answer &answer, qint64 from, qint64 total, const QByteArray &validator)
{
    if (answer.status == 206) {
        // Parts that were never asked for cannot be placed in the file.
        if (from <= 0 || validator.isEmpty())
            return Step::StartAgain;
        if (!contentRangeFits(answer.contentRange, from, total, answer.contentLength))
            return Step::StartAgain;
        // The same file only: a server or proxy that ignores If-Range sends the rest of
        // whatever it has now, which would splice two versions.
        const bool sameFile = isStrongEtag(validator) ? answer.etag.trimmed() == validator
                                                      : answer.lastModified.trimmed() == validator;
        return sameFile ? Step::Continue : Step::StartAgain;
    }
    if (answer.status == 416)
        return Step::StartAgain;
    return Step::WholeFile;
}

bool confirmsEnd(const Answer &answer, qint64 received)
{
    if (received < 0)
        return false;
    if (answer.status == 416)
        return answer.contentRange.trimmed() == "bytes */" + QByteArray::number(received);
    return answer.status == 200 && answer.contentLength == received;
}

} // namespace ResumeRule
