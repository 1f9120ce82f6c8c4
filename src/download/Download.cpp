#include "Download.h"

#include "DurableSave.h"
#include "NetworkAccess.h"
#include "NetworkErrorRule.h"
#include "ResumeRule.h"
#include "SaveSink.h"
#include "web/WebScheme.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace {

// How much of a body Qt may hold for us before it stops reading the socket, and how much we move
// to the file per read. Together they bound the memory a download uses, whatever the size of the
// file and however the body is framed: the socket is read only as fast as the file takes it.
// Measured on loopback (bench/download): 256 KiB is as fast as 1 MiB and keeps the peak at about 15
// MiB for 256 MiB and 1 GiB files alike (1 MiB: about 20 MiB, and the whole tool jumped higher now
// and then); 4 MiB let Qt's network thread overshoot, so that the peak crept up with the length of
// the transfer.
constexpr qint64 ReadBufferBytes = 256 * 1024;
constexpr qint64 ChunkBytes = 256 * 1024;
// How far the file may run ahead of the disk before the reply is left unread until the flusher
// catches up. Without it a disk slower than the network fills the page cache, and a cancel then
// waits for a flush of all of it (more than a second for 2 GiB on a fast disk).
constexpr qint64 MaxUnflushedBytes = 2 * DurableSave::DefaultFlushInterval;
constexpr int SaveWaitMs = 20;

// The statuses whose Location Qt follows.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 ||
           status == 308;
}

// The header values the resume rule reads.
ResumeRule::Answer answerOf(const QNetworkReply &reply, int status)
{
    ResumeRule::Answer answer;
    answer.status = status;
    answer.etag = reply.rawHeader("ETag");
    answer.lastModified = reply.rawHeader("Last-Modified");
    answer.acceptRanges = reply.rawHeader("Accept-Ranges");
    answer.contentRange = reply.rawHeader("Content-Range");
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    answer.contentLength = length.isValid() ? length.toLongLong() : -1;
    return answer;
}

// The cause of a network failure in the words a log or a command line shows.
QString causeOf(const QNetworkReply &reply)
{
    switch (reply.error()) {
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("host not found");
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("connection closed by the server");
    case QNetworkReply::ProxyConnectionRefusedError:
        return QStringLiteral("proxy refused the connection");
    case QNetworkReply::ProxyNotFoundError:
        return QStringLiteral("proxy not found");
    default:
        return reply.errorString();
    }
}

} // namespace

Download::Download(QObject *parent)
    : QObject(parent), m_stallTimer(new QTimer(this)), m_retryTimer(new QTimer(this)),
      m_speedTimer(new QTimer(this)), m_saveWait(new QTimer(this))
{
    m_saveWait->setSingleShot(true);
    connect(m_saveWait, &QTimer::timeout, this, [this] {
        if (m_state == State::Running && m_reply)
            onReadyRead();
    });
    connect(m_speedTimer, &QTimer::timeout, this, &Download::onSpeedCheck);
    m_stallTimer->setSingleShot(true);
    connect(m_stallTimer, &QTimer::timeout, this, &Download::onStalled);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &Download::onRetryDue);
}

Download::~Download()
{
    // No signal may leave a half-destroyed object: teardown() detaches the reply before it
    // aborts it, and discards the sink (which waits at most for the flush in progress).
    teardown();
}

bool Download::start(const QString &url, std::unique_ptr<SaveSink> sink)
{
    if (m_state != State::Idle || !sink)
        return false;
    m_url = QUrl(url);
    m_sink = std::move(sink);
    m_state = State::Pending;
    const quint64 generation = ++m_generation;
    // The work starts from the event loop so that even a refusal is raised after start() has
    // returned. A cancel() (and perhaps a new start()) before then makes this call a no-op.
    QMetaObject::invokeMethod(
        this, [this, generation] { begin(generation); }, Qt::QueuedConnection);
    return true;
}

void Download::cancel()
{
    if (m_state == State::Idle)
        return;
    const bool tooLate = m_state == State::Committing && m_sink->discard();
    const qint64 bytes = m_received;
    const QString target = m_sink->target();
    teardown();
    m_state = State::Idle;
    const quint64 generation = ++m_generation;
    if (tooLate) {
        // The file is complete and in place: say so rather than that it was cancelled.
        m_savedFile = QDir::toNativeSeparators(target);
        QMetaObject::invokeMethod(
            this,
            [this, generation, bytes] {
                if (generation == m_generation)
                    complete(bytes);
            },
            Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { emit canceled(); }, Qt::QueuedConnection);
}

void Download::begin(quint64 generation)
{
    if (generation != m_generation || m_state != State::Pending)
        return;

    // Everything that can be refused is refused before any byte goes out.
    if (!m_url.isValid() || m_url.host().isEmpty() || !isWebScheme(m_url)) {
        fail(CannotDownload, 0, QStringLiteral("not a usable address"));
        return;
    }
    // The name, the folder and the earlier file, checked and the temporary made.
    if (!m_sink->prepare()) {
        fail(SaveError, 0, saveCause());
        return;
    }
    connect(m_sink.get(), &SaveSink::committed, this, &Download::onCommitted);

    m_announced = false;
    m_answered = false;
    m_received = 0;
    m_total = -1;
    m_finalUrl = m_url;
    m_resumable = false;
    m_validator.clear();
    m_budget = RetryBudget(m_retryWaitMs);
    m_taken = 0;
    m_pacing = ProgressPacing();
    m_clock.start();
    m_breakCause.clear();
    m_lastModified = QDateTime();
    m_buffer.resize(ChunkBytes);
    send(m_url, 0);

    m_state = State::Running;
    emit started();
}

void Download::send(const QUrl &url, qint64 from)
{
    m_requestedFrom = from;
    m_headersTaken = false;
    QNetworkRequest request = requestFor(url);
    // A resumed request continues a file the server has already said is newer.
    if (m_ifModifiedSince.isValid() && from == 0)
        request.setHeader(QNetworkRequest::IfModifiedSinceHeader, m_ifModifiedSince);
    if (from > 0) {
        // If-Range: the rest of the same file, or else the whole of the file the server has now.
        request.setRawHeader("Range", ResumeRule::rangeValue(from));
        request.setRawHeader("If-Range", ResumeRule::ifRangeValue(m_validator));
    }
    m_reply = networkAccess()->get(request);
    // Always limited, whatever the framing: an endless chunked body must not fill the memory.
    // Qt 6.4 may lose the end of a body without a length that the connection cuts off just as
    // this buffer is full; the stall timer ends such an attempt, and such a body is never taken
    // as whole without confirmEnd().
    m_reply->setReadBufferSize(ReadBufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &Download::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &Download::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &Download::onFinished);
    m_stallTimer->start(m_stallTimeoutMs);
    m_takenAtSpeedCheck = m_taken;
    m_speedTimer->start(m_lowSpeedWindowMs);
}

QNetworkRequest Download::requestFor(const QUrl &url) const
{
    QNetworkRequest request(url);
    // Qt follows redirects to http and https only, never from https down to http, and fails
    // the reply past the limit; networkErrorRule() turns those failures into Redirect.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    // The file is saved as the server has it; this also keeps Content-Length comparable with
    // the bytes received.
    request.setRawHeader("Accept-Encoding", "identity");
    // Every request of the download, the resumed ones and the end's confirmation included.
    for (const auto &[name, value] : FreshnessFields(m_freshness))
        request.setRawHeader(name, value);
    return request;
}

QNetworkAccessManager *Download::networkAccess()
{
    if (!m_manager) {
        // Made at the first request rather than with the object, which a window creates before
        // its first paint.
        m_manager = NewNetworkAccess(this);
    }
    return m_manager;
}

void Download::onMetaData()
{
    m_stallTimer->start(m_stallTimeoutMs);
    takeHeaders();
}

void Download::onReadyRead()
{
    m_stallTimer->start(m_stallTimeoutMs);
    if (!takeHeaders())
        return;
    if (m_headersTaken && m_sink->unflushedBytes() > MaxUnflushedBytes) {
        // Qt stops reading the socket once the reply's buffer is full; the timer looks again.
        // A disk that takes longer than the stall timeout ends the attempt as a stall would.
        if (!m_saveWait->isActive())
            m_saveWait->start(SaveWaitMs);
        return;
    }
    if (!writeAvailable())
        return;
    reportProgress();
}

void Download::onFinished()
{
    const QNetworkReply::NetworkError error = m_reply->error();
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (error != QNetworkReply::NoError) {
        if (status == 416 && m_requestedFrom > 0) {
            // Our own resume refused: takeHeaders() starts the file again.
            takeHeaders();
            return;
        }
        if (status >= 400) {
            fail(CannotDownload, status);
            return;
        }
        // What arrived before the break is kept for the next attempt.
        if (m_headersTaken && !writeAvailable())
            return;
        const NetworkErrorRule rule = networkErrorRule(error);
        if (rule.isBreak)
            brokeOff(rule.code, causeOf(*m_reply));
        else
            fail(rule.code, 0, causeOf(*m_reply));
        return;
    }
    if (!takeHeaders() || !writeAvailable())
        return;
    if (status >= 300 && status < 400) {
        // 300 Multiple Choices, 304 Not Modified and the like: nothing to save.
        fail(Redirect, 0, QStringLiteral("HTTP %1").arg(status));
        return;
    }
    // Qt 6.4 ends some replies cut off by the connection as if they were whole: the count
    // decides where the length is known.
    if (m_total >= 0 && m_received != m_total) {
        brokeOff(CannotDownload, QStringLiteral("connection closed before the end"));
        return;
    }
    // Without a length the end of the body is the server's word alone, and Qt 6.4 takes some
    // chunked bodies cut off mid-chunk for whole: ask the server before the file goes in place.
    if (m_total < 0) {
        confirmEnd();
        return;
    }
    if (m_received == 0) {
        fail(NoBytes, 0, QStringLiteral("empty answer"));
        return;
    }
    commit();
}

void Download::commit()
{
    // The last flush and the rename run off this thread; onCommitted() takes it from there.
    m_state = State::Committing;
    m_stallTimer->stop();
    m_speedTimer->stop();
    detachReply();
    m_sink->commit(m_lastModified);
}

// Asks for the bytes after the last one received. A server that has no more answers 416 with
// the total ("Content-Range: bytes */N"), or the whole file with its length; anything that
// shows more bytes means the body was cut off, and anything else cannot confirm it.
void Download::confirmEnd()
{
    detachReply();
    m_speedTimer->stop();
    m_state = State::Confirming;
    QNetworkRequest request = requestFor(m_finalUrl);
    request.setRawHeader("Range", ResumeRule::rangeValue(m_received));
    // With the validator the answer was given, a file changed since answers as a whole one.
    if (!m_validator.isEmpty())
        request.setRawHeader("If-Range", ResumeRule::ifRangeValue(m_validator));
    m_reply = networkAccess()->get(request);
    m_reply->setReadBufferSize(ReadBufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &Download::onConfirmAnswer);
    connect(m_reply, &QNetworkReply::readyRead, this, &Download::onConfirmAnswer);
    connect(m_reply, &QNetworkReply::finished, this, &Download::onConfirmAnswer);
    m_stallTimer->start(m_stallTimeoutMs);
}

void Download::onConfirmAnswer()
{
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool finished = m_reply->isFinished();
    if (!finished && (status == 0 || (isRedirect(status) && m_reply->hasRawHeader("Location"))))
        return; // not the final answer yet
    if (finished && status == 0) {
        const NetworkErrorRule rule = networkErrorRule(m_reply->error());
        if (rule.isBreak)
            brokeOff(rule.code, causeOf(*m_reply));
        else
            fail(rule.code, 0, causeOf(*m_reply));
        return;
    }
    const ResumeRule::Answer answer = answerOf(*m_reply, status);
    if (ResumeRule::confirmsEnd(answer, m_received)) {
        if (m_received == 0)
            fail(NoBytes, 0, QStringLiteral("empty answer"));
        else
            commit();
        return;
    }
    if (status == 206 || status == 416 || (status == 200 && answer.contentLength > m_received)) {
        // There is more of it: the body was cut off. Without a length it cannot be resumed.
        brokeOff(CannotDownload, QStringLiteral("connection closed before the end"));
        return;
    }
    fail(CannotDownload, 0, QStringLiteral("the end of the body was not confirmed"));
}

void Download::onCommitted(bool ok)
{
    if (m_state != State::Committing)
        return;
    // This runs inside the sink's own signal: the sink goes once that has returned. It has
    // ended already, either way: the file is in place, or the temporary is gone.
    const QString cause = m_sink->cause();
    const QString target = m_sink->target();
    m_sink->disconnect(this);
    m_sink.release()->deleteLater();
    if (!ok) {
        fail(SaveError, 0, cause);
        return;
    }
    const qint64 bytes = m_received;
    teardown();
    m_state = State::Idle;
    m_savedFile = QDir::toNativeSeparators(target);
    complete(bytes);
}

void Download::complete(qint64 bytes)
{
    QPointer<Download> self(this);
    emit progress(bytes, bytes);
    if (self)
        emit completed(bytes);
}

void Download::onStalled()
{
    if (m_state == State::Running && m_reply && m_headersTaken && !writeAvailable())
        return;
    brokeOff(CannotDownload,
             QStringLiteral("no answer for %1 s").arg((m_stallTimeoutMs + 999) / 1000));
}

// Less than LowSpeedBytes in a window counts as a stall too: a server that sends a byte now and
// then would never trip the stall timer.
void Download::onSpeedCheck()
{
    if (m_state != State::Running || !m_reply)
        return;
    if (m_taken - m_takenAtSpeedCheck < LowSpeedBytes) {
        if (m_headersTaken && !writeAvailable())
            return;
        brokeOff(CannotDownload, QStringLiteral("less than %1 bytes in %2 s")
                                     .arg(LowSpeedBytes)
                                     .arg((m_lowSpeedWindowMs + 999) / 1000));
        return;
    }
    m_takenAtSpeedCheck = m_taken;
}

// The transfer of the running attempt has ended early with the failure `code`: wait and ask
// again, or give up when the server never answered or the budget is spent.
void Download::brokeOff(qint32 code, const QString &cause)
{
    detachReply();
    m_stallTimer->stop();
    m_speedTimer->stop();
    if (!m_answered) {
        // Not one answer yet (no connection, say): nothing shows that asking again would help.
        fail(code, 0, cause);
        return;
    }
    if (m_budget.breaks() == 0)
        m_breakCause = cause; // the failure reported in the end is the first break's
    const RetryBudget::Decision next = m_budget.brokeOff(code, m_received);
    if (!next.retry) {
        fail(next.code, 0, m_breakCause);
        return;
    }
    if (!m_resumable && m_received > 0 && !startFileAgain())
        return;

    m_state = State::Waiting;
    m_retryTimer->start(next.waitMs);
    emit retrying(m_received);
}

void Download::onRetryDue()
{
    if (m_state != State::Waiting)
        return;
    m_state = State::Running;
    send(m_finalUrl, m_resumable ? m_received : 0);
}

// Empties the temporary file for a body that starts from the first byte again.
bool Download::startFileAgain()
{
    if (!m_sink->restart()) {
        fail(SaveError, 0, saveCause());
        return false;
    }
    m_received = 0;
    m_pacing.startedAgain();
    return true;
}

// Looks at the response headers once per attempt, when the final (non-redirect) response has
// them. Returns false when the attempt or the download has ended meanwhile: failed, broken off
// for another try, or cancelled by a slot.
bool Download::takeHeaders()
{
    if (m_headersTaken)
        return true;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A redirect that Qt is about to follow: the headers that count come with the next answer.
    if (isRedirect(status) && m_reply->hasRawHeader("Location"))
        return true;
    m_headersTaken = true;
    m_lastModified = m_reply->header(QNetworkRequest::LastModifiedHeader).toDateTime();
    if (status == 304 && m_ifModifiedSince.isValid()) {
        // The answer to our own question: the file has not changed. Without that question a
        // 304 stays the failure below.
        teardown();
        m_state = State::Idle;
        emit notModified();
        return false;
    }
    if (status >= 300 && status < 400) {
        // Without a Location, or 300 Multiple Choices, 304 Not Modified and the like: nothing
        // to save.
        fail(Redirect, 0, QStringLiteral("HTTP %1").arg(status));
        return false;
    }
    // A 416 to our own resume is for acceptAnswer() to judge.
    if (status >= 400 && !(status == 416 && m_requestedFrom > 0)) {
        // An error page is never saved.
        fail(CannotDownload, status);
        return false;
    }
    // Qt drops every header of an answer whose header block is over its limits (more than 100
    // fields, one over 100 KiB, or 256 KiB in all) and reads what follows as a body that ends
    // when the connection closes. A real server always sends some header.
    if (m_reply->rawHeaderPairs().isEmpty()) {
        fail(CannotDownload, 0, QStringLiteral("answer headers unreadable"));
        return false;
    }
    if (!acceptAnswer(status))
        return false;
    if (m_maxBodyBytes >= 0 && m_total > m_maxBodyBytes) {
        fail(TooLarge, 0, QStringLiteral("more than %1 bytes").arg(m_maxBodyBytes));
        return false;
    }

    if (m_announced)
        return true;
    m_announced = true;
    const quint64 generation = m_generation;
    QPointer<Download> self(this);
    auto stillRunning = [&] {
        return self && generation == m_generation && m_state == State::Running;
    };
    if (m_reply->hasRawHeader("Content-Type")) {
        emit mimeType(QString::fromLatin1(m_reply->rawHeader("Content-Type")));
        if (!stillRunning())
            return false;
    }
    if (m_total >= 0) {
        emit fileSize(m_total);
        if (!stillRunning())
            return false;
    }
    return true;
}

// Decides what the body of this answer is: the rest of the file (a 206 that fits the Range
// asked for) or the whole file from its first byte. Returns false when the attempt has ended.
bool Download::acceptAnswer(int status)
{
    m_answered = true;
    // Later attempts go straight to where the redirects led.
    m_finalUrl = m_reply->url();
    const ResumeRule::Answer answer = answerOf(*m_reply, status);
    switch (ResumeRule::decide(answer, m_requestedFrom, m_total, m_validator)) {
    case ResumeRule::Step::Continue:
        return true;
    case ResumeRule::Step::StartAgain:
        // This server's ranges are not trusted again: the next attempt fetches the whole file.
        m_resumable = false;
        if (startFileAgain())
            brokeOff(CannotDownload, QStringLiteral("the server sent another range"));
        return false;
    case ResumeRule::Step::WholeFile:
        break;
    }
    // The whole file (a server that ignored the Range, or a file that changed since).
    if (m_received > 0 && !startFileAgain())
        return false;
    m_total = answer.contentLength;
    m_validator = ResumeRule::validatorOf(answer);
    m_resumable = ResumeRule::resumable(answer, m_total);
    return true;
}

// Moves what the reply holds to the file, so that memory stays bounded by the read buffer.
bool Download::writeAvailable()
{
    if (!m_headersTaken) {
        // The body of a redirect that Qt is following: not part of the file.
        m_reply->skip(m_reply->bytesAvailable());
        return true;
    }
    while (m_reply->bytesAvailable() > 0) {
        const qint64 n = m_reply->read(m_buffer.data(), m_buffer.size());
        if (n <= 0)
            break;
        // Nothing past the limit is ever written.
        if (m_maxBodyBytes >= 0 && m_received + n > m_maxBodyBytes) {
            fail(TooLarge, 0, QStringLiteral("more than %1 bytes").arg(m_maxBodyBytes));
            return false;
        }
        if (!m_sink->append(m_buffer.constData(), n)) {
            fail(SaveError, 0, saveCause());
            return false;
        }
        m_received += n;
        m_taken += n;
    }
    return true;
}

// At most about ten a second while the total is known; the final fraction-1 progress comes
// with completion, once. Never backwards, except once to 0 when the file was started again.
void Download::reportProgress()
{
    if (m_total <= 0 || m_received >= m_total)
        return;
    const qint64 shown = m_pacing.next(m_received, m_clock.elapsed());
    if (shown >= 0)
        emit progress(shown, m_total);
}

QString Download::saveCause() const
{
    return m_sink ? m_sink->cause() : QString();
}

void Download::fail(qint32 code, qint32 httpStatus, const QString &cause)
{
    m_cause = httpStatus > 0 ? QStringLiteral("HTTP %1").arg(httpStatus) : cause;
    teardown();
    m_state = State::Idle;
    emit failed(code, httpStatus);
}

void Download::teardown()
{
    m_stallTimer->stop();
    m_speedTimer->stop();
    m_saveWait->stop();
    m_retryTimer->stop();
    detachReply();
    if (m_sink) {
        m_sink->disconnect(this);
        m_sink->discard();
        m_sink.reset();
    }
    m_received = 0;
    m_total = 0;
    m_headersTaken = false;
}

void Download::detachReply()
{
    if (!m_reply)
        return;
    // Detach first: abort() raises finished() at once. This may run inside one of the reply's
    // own signals, hence deleteLater(). A reply that already has an error, or an HTTP error
    // status whose error Qt has yet to set (an abort then makes Qt set a second error and
    // warn on standard error), stops its transfer when it is deleted.
    disconnect(m_reply, nullptr, this, nullptr);
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_reply->isRunning() && m_reply->error() == QNetworkReply::NoError && status < 400)
        m_reply->abort();
    m_reply->deleteLater();
    m_reply = nullptr;
}
