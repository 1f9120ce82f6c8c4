#pragma once

#include <QByteArray>
#include <QtGlobal>

// When a download that broke off may ask for the rest of its file rather than all of it, and
// whether what the server then sends continues the same file. Pure: it reads header values and
// counts, never a reply.
//
// A resume needs a file of known length, "Accept-Ranges: bytes" and a validator: a strong ETag,
// else the Last-Modified time (a weak ETag "W/..." may name a file with other bytes). The
// request names the validator in If-Range; the answer is taken as the rest of the file only
// when it is a 206 whose Content-Range is exactly the rest of a file of the same total and
// which carries that same validator. A 200 is the whole file (a server that ignored the Range,
// or a file that changed); anything else starts the file again from its first byte.
namespace ResumeRule {

// The header values of an answer that matter here; empty when absent, -1 for no length.
struct Answer
{
    int status = 0;
    QByteArray etag;
    QByteArray lastModified;
    QByteArray acceptRanges;
    QByteArray contentRange;
    qint64 contentLength = -1;
};

// Whether the server offers ranges of the file ("Accept-Ranges: bytes").
bool offersRanges(const Answer &answer);
// The validator a resume of this (whole) answer's file names; empty when it has none.
QByteArray validatorOf(const Answer &answer);
// Whether a break in the body of this whole answer, of `total` bytes, may be resumed.
bool resumable(const Answer &answer, qint64 total);

// The Range and If-Range values of a request for the file from byte `from` on (from > 0).
QByteArray rangeValue(qint64 from);
QByteArray ifRangeValue(const QByteArray &validator);

// Whether a Content-Range value is "bytes from-(total-1)/total", and contentLength (-1: not
// given) the rest's length.
bool contentRangeFits(const QByteArray &contentRange, qint64 from, qint64 total,
                      qint64 contentLength);

enum class Step
{
    Continue,  // the body is the rest of the file: append it
    WholeFile, // the body is the whole file from its first byte
    StartAgain // the body cannot be used: empty the file and ask for all of it
};

// What to do with an answer to a request from byte `from` (0: the whole file) of a file of
// `total` bytes, sent with `validator`. Only for answers with a body to take (2xx, and 416).
Step decide(const Answer &answer, qint64 from, qint64 total, const QByteArray &validator);

// Whether an answer to a request for the bytes from `received` on confirms that a body of
// unknown length ended there: "416 Range Not Satisfiable" naming that total
// ("Content-Range: bytes */received"), or a whole answer of exactly that length (0 included).
bool confirmsEnd(const Answer &answer, qint64 received);

} // namespace ResumeRule
