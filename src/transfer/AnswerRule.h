#pragma once

#include "ResumeRule.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QUrl;

// What an HTTP answer means for a download, decided in one place from the status, the header
// fields that matter and what was asked; the transfer only carries it out. Pure: it reads
// values, never a connection or a file. It reads the header fields of every answer, judges
// each redirect before curl follows it, and judges the final answer of a request.
namespace AnswerRule {

// Most redirects followed for one request.
constexpr int MaxRedirects = 10;

// An answer's header values; empty when absent.
struct Answer
{
    // Status, ETag, Last-Modified, Accept-Ranges, Content-Range; contentLength is the
    // Content-Length given (-1 for none), whatever the framing.
    ResumeRule::Answer fields;
    QByteArray contentEncoding;
    QByteArray transferEncoding;
    QByteArray location;
    QByteArray contentType;
    // The answer carried two Content-Length fields (or one list) that disagree, or one that is
    // no length.
    bool conflictingLengths = false;

    // The body is sent in chunks, ended by the last one; its Content-Length, if any, is void.
    bool chunked() const;
    // The length the body has, from its header; -1 when unknown (chunked, or ended by closing).
    qint64 bodyLength() const;
};

// Reads one line of an answer's head into answer: the fields above, their names in any letter
// case. Several Content-Length values (fields or a list) are one length when they agree, and
// conflictingLengths otherwise, as is one that is not a length. A line that is no field (the
// status line, a folded line, noise) is ignored.
void readField(Answer &answer, const QByteArray &line);

// What the request asked for.
struct Asked
{
    qint64 from = 0;              // the Range start, 0 for the whole file
    qint64 total = -1;            // with from > 0: the length of the file being continued
    QByteArray validator;         // with from > 0: the If-Range value sent
    bool ifModifiedSince = false; // If-Modified-Since was sent
    bool ifNoneMatch = false;     // If-None-Match was sent
    // With either of them: the entity tag kept with the file asked about, whether or not it
    // was sent; a 304 is read with it. Empty when none was kept.
    QByteArray keptTag;
    qint64 maxBodyBytes = -1; // the largest body to take; -1 for no limit
};

enum class Step
{
    Continue,    // the body is the rest of the file: append it
    WholeFile,   // the body is the whole file from its first byte: empty the file first
    StartAgain,  // the body cannot be used: empty the file and ask for all of it again
    NotModified, // the file has not changed since the time asked about: nothing to save
    Changed,     // a 304 that names another file than the one kept: ask for the whole file,
                 // without a condition
    Fail,        // the download ends here with code (DownloadFailure) and cause
    Follow       // a redirect to follow: curl goes on to its Location (redirect() only)
};

struct Decision
{
    Step step = Step::Fail;
    qint32 code = 0;
    qint32 httpStatus = 0; // with Fail: the status of a 4xx or 5xx answer, else 0
    QString cause;         // with Fail, NotModified, Changed and StartAgain: a few words for a
                           // log or a command line
    qint64 total = -1;     // with WholeFile: the file's length, -1 when unknown
};

// Whether curl goes on from this answer to its Location: a 301, 302, 303, 307 or 308 that
// names one. Every other answer is the request's final answer (decide()).
bool isRedirect(const Answer &answer);

// Whether to follow a redirect (isRedirect()) from the address `from` its request went to,
// after `followed` redirects of the same request: Follow, or Fail with Redirect and the cause
// when it would be more than MaxRedirects, leads to another scheme than http and https, or
// from https down to http.
Decision redirect(const Answer &answer, const QUrl &from, int followed);

// The meaning of the final answer to a request for the file. A 304 to a conditional request is
// read with the kept entity tag: one whose ETag is another tag (by the weak comparison
// If-None-Match uses) is Changed, whatever time was asked about, so that an older build put
// back is not taken for the file kept; one without an ETag is taken at its word (RFC 9110
// 15.4.5: a server that sends a tag with the file sends it with a 304 too).
Decision decide(const Answer &answer, const Asked &asked);

enum class End
{
    Whole,     // every byte came
    Cut,       // the body was cut off: a break
    AskServer, // ended by closing the connection, from a server that offers ranges: ask it
    Unknown    // the server's answer to that question confirms nothing
};

// Whether a body that curl delivered without an error is whole: one with a length when every
// byte came, a chunked one always (curl fails one whose last chunk never came), one ended by
// closing the connection when the server offers no ranges to check it with, as browsers, curl
// and wget take it.
End bodyEnd(const Answer &answer, qint64 received, qint64 total);

// The meaning of the answer to "the bytes after the last one received" about such a body:
// "416" naming that total (or a whole file of that length) confirms it; one that shows more
// bytes (a 206, a 416 with another total, a longer file) means it was cut off, or the file
// changed meanwhile; anything else confirms nothing.
End confirmation(const Answer &answer, qint64 received);

} // namespace AnswerRule
