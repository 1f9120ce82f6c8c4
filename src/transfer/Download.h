#pragma once

#include "AnswerRule.h"
#include "CurlMulti.h"
#include "DownloadFailure.h"
#include "Freshness.h"
#include "ProgressPacing.h"
#include "ProxySignIn.h"
#include "RetryBudget.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

class QTimer;
class DownloadSink;

// One request of a download as it ended, for a log: what was asked, through which proxy, and
// what came back (requestEnded()).
struct DownloadRequest
{
    QUrl url;                     // the address asked (where earlier redirects led)
    QByteArray proxy;             // empty: direct; with its password (AddressName() names it)
    qint64 from = 0;              // the Range start; 0 for the whole file
    bool endCheck = false;        // asking for the byte after the last one received
    bool ifModifiedSince = false; // the validators sent
    bool ifNoneMatch = false;
    int status = 0;   // of the final answer; 0 when none came
    qint64 bytes = 0; // body bytes taken
    qint64 milliseconds = 0;
    QString error; // why the request ended early, in curl's or the rule's words: "not modified"
};

// Why a download broke off and when it goes on (retryNote(), at retrying()).
struct DownloadRetry
{
    QString cause;   // "connection closed before the end"
    int waitMs = 0;  // before the next attempt
    int attempt = 0; // the number of the next attempt, 2 for the first retry
    int maxAttempts = 0;
};

// One HTTP(S) download into a sink that the caller builds (DownloadSink), run on the thread
// that owns the object (the UI thread). This is the transfer: the request, the answers, resume,
// retry, the stall and speed watch, progress pacing and the body limit; the name, leftovers,
// the replace check, the temporary file and the file's time are the sink's. Nothing here
// blocks: start() and cancel() return at once, and every signal is raised later from the event
// loop, never from inside the call that caused it.
//
// A download raises either nothing but failed() (refused before any request: an unusable
// address, or SaveError for whatever DownloadSink::prepare() refuses), or started(), then when the
// response headers arrive mimeType() (when the server names a Content-Type) and fileSize()
// (when it gives a length), then progress() at most about ten times a second while the total
// is known, and at the end one of
//   progress(total, total) followed by completed(total): the file is on the disk and in place;
//   failed(code, status): codes and status as in DownloadFailure; no file was written, an
//       earlier file of the same name is untouched;
//   canceled(): after cancel(), likewise without a file;
//   notModified(): only after setIfModifiedSince() or setIfNoneMatch(), when the server answers
//       304 Not Modified (with the kept entity tag, or none); likewise without a file.
// The body is streamed into the sink and put in place only when the whole of it has arrived
// and is on the disk; completed() waits for that, which happens off this thread. Destroying the
// object mid-download discards the sink's temporary file and raises nothing.
//
// The transfer is libcurl's, on the process's one multi handle (CurlMulti), on this object's
// thread. What an answer means is AnswerRule's. A body is whole when every announced byte came,
// when a chunked body's last chunk came, or, for a body ended by closing the connection, when
// the server offers no ranges; one that does is asked for the byte after the last one, and
// must answer 416 with "Content-Range: bytes */<bytes received>" (or the whole file with that
// length). An answer that shows more bytes is a break; one that confirms nothing fails.
//
// A transfer that breaks off after the server has answered (the connection closes before the
// announced length, no byte comes for the stall timeout, or less than LowSpeedBytes in
// lowSpeedWindow()) is tried again by itself, after
// retrying(), at the address the redirects led to: from where it stopped when the answer
// allowed it (Accept-Ranges: bytes and a strong ETag or a Last-Modified), otherwise from the
// start, into the same temporary file. The signals above stay those of one download: started()
// and fileSize() once, progress() never going back except once to 0 when the file had to be
// started again, one end. When to give up is RetryBudget's rule, which answers belong to the
// file ResumeRule's, which network errors are breaks NetworkErrorRule's. HTTP errors, redirect
// refusals, save errors and cancel() are never retried.
class Download : public QObject, public DownloadFailure, private CurlMulti::Client
{
    Q_OBJECT

public:
    // Codes of failed(), defined in DownloadFailure.h.
    using FailureCode = DownloadFailure::Code;

    explicit Download(QObject *parent = nullptr);
    // Stops a running download without raising anything; leaves no partial file.
    ~Download() override;

    // Fetches url into sink, which this object owns from now on. The sink is prepared from the
    // event loop before any request; what it refuses fails with SaveError and its cause().
    // Returns false and raises nothing (the sink is dropped untouched) while a download runs or
    // without a sink.
    bool start(const QString &url, std::unique_ptr<DownloadSink> sink);
    // Stops the running download; canceled() follows once. Does nothing when none runs. A cancel
    // that comes while the finished file is being put in place waits at most for the flush in
    // progress; if the file was in place already, it is too late, and completed() follows
    // instead.
    void cancel();
    bool isRunning() const { return m_state != State::Idle; }

    // Native full path of the file the last completed download put in place (its sink's
    // target).
    QString savedFile() const { return m_savedFile; }
    // The address the last download's redirects led to (its own address when none came).
    QUrl finalUrl() const { return m_finalUrl; }
    // The proxy the last request went through (SystemProxyFor()), as curl was given it, with
    // any user and password in it: a line names it with AddressName(). Empty for a direct
    // connection or before any request.
    QByteArray proxy() const { return m_proxy; }
    // At retrying(): the break and the attempt that follows it.
    DownloadRetry retryNote() const { return m_retryNote; }
    // Why the last failed() came, in a few words from the system or the network, for a log or
    // a command line: "No space left on device", "HTTP 404", "host not found", "connection
    // refused", "no answer for 30 s". Empty before any failure and where nothing more is known
    // than the code says; set before failed() is raised.
    QString failureCause() const { return m_cause; }

    // A download that receives no byte for this long fails with CannotDownload. 30 s unless
    // set; takes effect at the next start.
    void setStallTimeout(int milliseconds) { m_stallTimeoutMs = milliseconds; }

    // A download that receives less than LowSpeedBytes in this long counts as stalled too, as
    // curl measures its speed: in whole seconds (rounded up, at least 1). 60 s unless set;
    // takes effect at the next start.
    void setLowSpeedWindow(int milliseconds) { m_lowSpeedWindowMs = milliseconds; }
    int lowSpeedWindow() const { return m_lowSpeedWindowMs; }
    static constexpr qint64 LowSpeedBytes = 1024;

    // The largest body to accept, in bytes; -1 (the default) for no limit. A body announced
    // larger, or one that grows past it, fails with TooLarge, and nothing past it is written.
    // Takes effect at the next start and stays until set again.
    void setMaxBodySize(qint64 bytes) { m_maxBodyBytes = bytes; }
    qint64 maxBodySize() const { return m_maxBodyBytes; }

    // The wait before the first retry; it doubles for each retry in a row that brings nothing
    // new, up to RetryBudget::MaxWaitFactor times this. 1 s unless set; takes effect at the next
    // start.
    void setRetryWait(int milliseconds) { m_retryWaitMs = milliseconds; }

    // Asks for the file only if it changed after time (If-Modified-Since); an invalid time, the
    // default, asks unconditionally. Takes effect at the next start and stays until set again.
    void setIfModifiedSince(const QDateTime &time) { m_ifModifiedSince = time; }
    // The entity tag of the file asked about, for a conditional request. Directly to the
    // server, or without a time (setIfModifiedSince()), it asks for the file only if the
    // server's tag for it is no longer tag (If-None-Match, beside If-Modified-Since: a server
    // that knows entity tags decides by them, so a file put back with an older time is still
    // seen to differ). Through a proxy with a time set it is not sent, so that a shared cache
    // can join many machines' checks into one; either way a 304 whose ETag is another tag is
    // taken for a changed file, and the whole file is asked for once more, without a
    // condition. A tag IsEntityTag() refuses, or none (the default), is neither sent nor
    // compared. Takes effect at the next start and stays until set again.
    void setIfNoneMatch(const QByteArray &tag) { m_ifNoneMatch = tag; }
    // How fresh an answer every request of the download asks a cache for (FreshnessFields()):
    // Revalidate unless set. Takes effect at the next start and stays until set again.
    void setFreshness(Freshness freshness) { m_freshness = freshness; }
    // The Last-Modified time of the last download's final answer; invalid when the server sent
    // none (or an unreadable one) or before any answer. The sink's commit() gets it.
    QDateTime lastModified() const { return m_lastModified; }
    // The entity tag (ETag) of the last download's final answer when IsEntityTag() takes it;
    // empty otherwise. The sink's commit() gets it.
    QByteArray entityTag() const { return m_entityTag; }

    // For tests only, never set by the program: the file (PEM) of the certificate authorities
    // an https server is checked against instead of the system's, so that a test's own server
    // can be trusted. Takes effect at the next request.
    void setCertificateAuthorityFile(const QString &path) { m_caFile = path; }

    // Bytes of the body the running download has taken so far (0 when none runs), whether or
    // not its total is known.
    qint64 bytesReceived() const { return m_received; }

    // Most redirects followed for one download (AnswerRule's).
    static constexpr int MaxRedirects = AnswerRule::MaxRedirects;

signals:
    void started();
    void mimeType(const QString &type);
    void fileSize(qint64 bytes);
    void progress(qint64 received, qint64 total);
    void completed(qint64 bytes);
    void failed(qint32 code, qint32 httpStatus);
    void canceled();
    // The transfer broke off; it is asked for again after a wait, from byte `from` of the file
    // (0: from the start). The download is still running; progress() stays where it was.
    void retrying(qint64 from);
    // Each request of the download as it ended, before what it led to is raised: one or more
    // per download (redirects followed by curl are one request). Not for a request that
    // cancel() or the destructor ended. A receiver may cancel() but not delete the download.
    void requestEnded(const DownloadRequest &request);
    // The server has no other file than the one setIfModifiedSince() and setIfNoneMatch()
    // described: nothing was saved, and an earlier file of the same name is untouched.
    void notModified();

private:
    enum class State
    {
        Idle,
        Pending,
        Running,
        Waiting,    // for the next attempt after a break
        Confirming, // the body ended by closing: asking the server whether it is whole
        Committing  // the body is complete; the save is putting it in place
    };
    // What the callbacks of the running request decided, carried out once curl has returned.
    enum class Outcome
    {
        None,
        Failed,      // m_failure
        NotModified, // the answer to our If-Modified-Since or If-None-Match
        Changed,     // a 304 naming another file than the one kept: ask for it, whole
        StartAgain,  // the server sent a range that does not continue the file
        Confirmed    // the answer to the end check: m_confirmed
    };

    void begin(quint64 generation);
    void send(const QUrl &url, qint64 from, bool endCheck = false);
    void detachRequest();
    void commit();
    void confirmEnd();
    void settle() override;
    void finished(CURLcode result) override;
    void judgeProxy(CURLcode result);
    void endOfBody();
    void onStalled();
    void onRetryDue();
    void onCaughtUp();
    void onCommitted(bool ok);
    void complete(qint64 bytes);
    bool announce();
    void reportProgress();
    void brokeOff(qint32 code, const QString &cause);
    bool startFileAgain();
    QString saveCause() const;
    void fail(qint32 code, qint32 httpStatus = 0, const QString &cause = QString());
    void teardown();

    // libcurl's callbacks for the running request; they run inside curl's calls, where they
    // only record (see CurlMulti).
    static size_t onHeaderLine(char *data, size_t size, size_t count, void *self);
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    bool takeHeaderLine(const QByteArray &line);
    bool takeAnswer();
    size_t takeBody(const char *data, size_t size);
    void decided(Outcome outcome, const QString &words = QString());
    void decidedFailure(qint32 code, const QString &cause, qint32 httpStatus = 0);

    CURL *m_easy = nullptr;
    curl_slist *m_requestHeaders = nullptr;
    char m_curlError[CURL_ERROR_SIZE] = {};
    bool m_attached = false; // m_easy is on the multi handle
    bool m_paused = false;   // by the write callback, until the save catches up
    std::unique_ptr<DownloadSink> m_sink;
    QTimer *m_stallTimer = nullptr;
    QTimer *m_retryTimer = nullptr;
    QElapsedTimer m_clock; // since begin(), for the progress pacing

    State m_state = State::Idle;
    quint64 m_generation = 0;
    QUrl m_url;
    QUrl m_finalUrl; // where the redirects led
    QByteArray m_proxy;
    ProxySignIn m_signIn;         // for m_proxy
    QUrl m_requestUrl;            // of the running request
    QElapsedTimer m_requestClock; // since it was sent
    qint64 m_requestReceivedAtStart = 0;
    bool m_requestEndCheck = false;
    DownloadRetry m_retryNote;
    QString m_savedFile;
    QString m_cause; // of the last failure

    // The running request: what it asked, its answer, and what its callbacks decided.
    AnswerRule::Asked m_asked;
    AnswerRule::Answer m_answer;
    bool m_headersTaken = false; // the final answer's headers were judged
    bool m_announcePending = false;
    bool m_progressPending = false;
    Outcome m_outcome = Outcome::None;
    QString m_outcomeWords; // why the request ended there, for its log line
    qint32 m_failureCode = 0;
    qint32 m_failureStatus = 0;
    QString m_failureCause;
    AnswerRule::End m_confirmed = AnswerRule::End::Unknown;

    bool m_announced = false; // mimeType() and fileSize() raised
    bool m_answered = false;  // some attempt got an answer: breaks may be retried
    qint64 m_received = 0;
    qint64 m_total = 0;
    int m_stallTimeoutMs = 30000;
    int m_lowSpeedWindowMs = 60000;
    qint64 m_maxBodyBytes = -1;
    // Body bytes written over all attempts: the retry budget's measure of progress.
    qint64 m_taken = 0;

    // A 304 named another file than the one kept: the requests that follow ask for all of it.
    bool m_askWhole = false;
    // Resuming: what the last whole answer allowed, and the Range start of the running attempt.
    bool m_resumable = false;
    QByteArray m_validator;
    int m_retryWaitMs = 1000;
    RetryBudget m_budget;
    ProgressPacing m_pacing;
    QString m_breakCause; // of the first break, reported when the budget is spent
    QDateTime m_ifModifiedSince;
    QDateTime m_lastModified;
    QByteArray m_ifNoneMatch;
    QByteArray m_entityTag;
    Freshness m_freshness = Freshness::Revalidate;
    QString m_caFile;
};
