#include "Download.h"

#include "DurableSave.h"
#include "NetworkAccess.h"
#include "ReplaceCheck.h"
#include "SaveName.h"
#include "StaleTemporaries.h"
#include "web/WebScheme.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace {

// How much of a body of known length Qt may hold for us before it stops reading the socket, and
// how much we move to the file per read. Together they bound the memory a download uses, whatever
// the size of the file. Measured on loopback (bench/download): 256 KiB is as fast as 1 MiB and
// keeps the peak at about 15 MiB for 256 MiB and 1 GiB files alike (1 MiB: about 20 MiB, and the
// whole tool jumped higher now and then); 4 MiB let Qt's network thread overshoot, so that the peak
// crept up with the length of the transfer.
constexpr qint64 ReadBufferBytes = 256 * 1024;
constexpr qint64 ChunkBytes = 256 * 1024;
// The limit before the first answer's headers are seen (see send()): without any, the first
// moments of a transfer took up to 45 MiB on loopback.
constexpr qint64 FirstAnswerBufferBytes = 4 * 1024 * 1024;

// The statuses whose Location Qt follows.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 ||
           status == 308;
}

qint32 failureCodeFor(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
    // Only a redirect can lead to another scheme: the first address is checked before it is
    // requested.
    case QNetworkReply::ProtocolUnknownError:
        return Download::Redirect;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return Download::CannotDownload;
    default:
        break;
    }
    // HTTP 4xx and 5xx answers.
    if ((error >= QNetworkReply::ContentAccessDenied &&
         error <= QNetworkReply::UnknownContentError) ||
        (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError))
        return Download::CannotDownload;
    return Download::Unclassified;
}

// Errors that end a transfer which may well go on if asked again: the connection broke, or the
// server or the way to it is away for the moment. A transfer cut off inside a chunked body
// also ends with one of these.
bool isBreak(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

// The validator that makes a Range request safe: a strong ETag, else Last-Modified. A weak ETag
// ("W/...") may name a file with other bytes and is not used.
QByteArray validatorOf(const QNetworkReply &reply)
{
    const QByteArray etag = reply.rawHeader("ETag").trimmed();
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return etag;
    return reply.rawHeader("Last-Modified").trimmed();
}

// Whether a 206 answer continues the file exactly: its Content-Range is "bytes from-(total-1)/
// total" for the total the file had, and its length is the rest.
bool rangeFits(const QNetworkReply &reply, qint64 from, qint64 total)
{
    const QByteArray value = reply.rawHeader("Content-Range").trimmed();
    if (!value.startsWith("bytes "))
        return false;
    const QByteArray rangeText = value.mid(6);
    const qsizetype dash = rangeText.indexOf('-');
    const qsizetype slash = rangeText.indexOf('/');
    if (dash <= 0 || slash <= dash)
        return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    const qint64 first = rangeText.left(dash).toLongLong(&ok1);
    const qint64 last = rangeText.mid(dash + 1, slash - dash - 1).toLongLong(&ok2);
    const qint64 size = rangeText.mid(slash + 1).toLongLong(&ok3);
    if (!ok1 || !ok2 || !ok3 || first != from || size != total || last != total - 1)
        return false;
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    return !length.isValid() || length.toLongLong() == total - from;
}

} // namespace

Download::Download(QObject *parent)
    : QObject(parent), m_stallTimer(new QTimer(this)), m_retryTimer(new QTimer(this))
{
    m_stallTimer->setSingleShot(true);
    connect(m_stallTimer, &QTimer::timeout, this, &Download::onStalled);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &Download::onRetryDue);
}

Download::~Download()
{
    // No signal may leave a half-destroyed object: teardown() detaches the reply before it
    // aborts it, and discards the save (which waits at most for the flush in progress).
    teardown();
}

bool Download::start(const QString &url, const QString &folder)
{
    if (m_state != State::Idle)
        return false;
    m_url = QUrl(url);
    m_folder = folder;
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
    const bool tooLate = m_state == State::Committing && m_save->discard();
    const qint64 bytes = m_received;
    teardown();
    m_state = State::Idle;
    const quint64 generation = ++m_generation;
    if (tooLate) {
        // The file is complete and in place: say so rather than that it was cancelled.
        m_savedFile = QDir::toNativeSeparators(m_target);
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
    const QString name = SaveName(m_url);
    if (!m_url.isValid() || m_url.host().isEmpty() || name.isEmpty() || !isWebScheme(m_url)) {
        fail(CannotDownload);
        return;
    }
    if (m_folder.isEmpty()) {
        fail(SaveError);
        return;
    }
    QString folder = QDir::fromNativeSeparators(m_folder);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    m_target = QFileInfo(folder + name).absoluteFilePath();

    // What an earlier run left when it was killed or lost power mid-download goes first.
    removeStaleTemporaries(folder, name);
    // A file that cannot be replaced (an immutable file; on Windows a package that is running)
    // is found now rather than after a long transfer.
    if (!canReplace(m_target)) {
        fail(SaveError);
        return;
    }

    // The save writes to a temporary file next to the target and renames it over the target
    // only once complete and flushed, so a failed or cancelled download leaves an earlier file
    // as it was. Opening it now also finds a missing or read-only folder before the request is
    // sent.
    m_save = std::make_unique<DurableSave>();
    m_save->setDurable(m_durable);
    connect(m_save.get(), &DurableSave::committed, this, &Download::onCommitted);
    if (!m_save->open(m_target)) {
        fail(SaveError);
        return;
    }

    m_announced = false;
    m_answered = false;
    m_received = 0;
    m_total = -1;
    m_finalUrl = m_url;
    m_resumable = false;
    m_validator.clear();
    m_highWater = 0;
    m_fruitless = 0;
    m_nextWaitMs = m_retryWaitMs;
    m_breakCode = 0;
    m_shown = 0;
    m_startedAgain = false;
    m_wentBack = false;
    m_lastModified = QDateTime();
    m_sinceProgress.invalidate();
    m_buffer.resize(ChunkBytes);
    send(m_url, 0);

    m_state = State::Running;
    emit started();
}

void Download::send(const QUrl &url, qint64 from)
{
    m_requestedFrom = from;
    m_headersTaken = false;
    QNetworkRequest request(url);
    // Qt follows redirects to http and https only, never from https down to http, and fails
    // the reply past the limit; failureCodeFor() turns those failures into Redirect.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    // The file is saved as the server has it; this also keeps Content-Length comparable with
    // the bytes received.
    request.setRawHeader("Accept-Encoding", "identity");
    // A resumed request continues a file the server has already said is newer.
    if (m_ifModifiedSince.isValid() && from == 0)
        request.setHeader(QNetworkRequest::IfModifiedSinceHeader, m_ifModifiedSince);
    if (from > 0) {
        // If-Range: the rest of the same file, or else the whole of the file the server has now.
        request.setRawHeader("Range", "bytes=" + QByteArray::number(from) + '-');
        request.setRawHeader("If-Range", m_validator);
    }

    if (!m_manager) {
        // Made at the first request rather than with the object, which a window creates before
        // its first paint.
        m_manager = NewNetworkAccess(this);
    }
    m_reply = m_manager->get(request);
    // Until the answer shows a length (acceptAnswer()), a first request reads under a wider
    // limit: Qt 6.4 loses the end of a body without a length (chunked) that the connection cuts
    // off just as the reply's read buffer is full, so that only the stall timer would end it.
    // Bodies without a length are then read without a limit. A Range is asked only of a file
    // of known length, whose answer is read under the usual limit from the start.
    m_reply->setReadBufferSize(from > 0 ? ReadBufferBytes : FirstAnswerBufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &Download::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &Download::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &Download::onFinished);
    m_stallTimer->start(m_stallTimeoutMs);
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
    if (!writeAvailable())
        return;
    reportProgress();
}

void Download::onFinished()
{
    const QNetworkReply::NetworkError error = m_reply->error();
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (error != QNetworkReply::NoError) {
        if (status >= 400) {
            fail(CannotDownload, status);
            return;
        }
        // What arrived before the break is kept for the next attempt.
        if (m_headersTaken && !writeAvailable())
            return;
        if (isBreak(error))
            brokeOff(failureCodeFor(error));
        else
            fail(failureCodeFor(error));
        return;
    }
    if (!takeHeaders() || !writeAvailable())
        return;
    if (status >= 300 && status < 400) {
        // 300 Multiple Choices, 304 Not Modified and the like: nothing to save.
        fail(Redirect);
        return;
    }
    // Qt 6.4 ends some replies cut off by the connection as if they were whole: the count
    // decides where the length is known.
    if (m_total >= 0 && m_received != m_total) {
        brokeOff(CannotDownload);
        return;
    }
    if (m_received == 0) {
        fail(NoBytes);
        return;
    }

    // The last flush and the rename run off this thread; onCommitted() takes it from there.
    m_state = State::Committing;
    m_stallTimer->stop();
    detachReply();
    if (m_keepServerTime)
        m_save->setFileTime(m_lastModified);
    m_save->commit();
}

void Download::onCommitted(bool ok)
{
    if (m_state != State::Committing)
        return;
    // This runs inside the save's own signal: the save goes once that has returned. It has
    // ended already, either way: the file is in place, or the temporary is gone.
    m_save->disconnect(this);
    m_save.release()->deleteLater();
    if (!ok) {
        fail(SaveError);
        return;
    }
    const qint64 bytes = m_received;
    teardown();
    m_state = State::Idle;
    m_savedFile = QDir::toNativeSeparators(m_target);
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
    if (m_reply && m_headersTaken && !writeAvailable())
        return;
    brokeOff(CannotDownload);
}

// The transfer of the running attempt has ended early with the failure `code`: wait and ask
// again, or give up when the server never answered or the budget is spent.
void Download::brokeOff(qint32 code)
{
    detachReply();
    m_stallTimer->stop();
    if (!m_answered) {
        // Not one answer yet (no connection, say): nothing shows that asking again would help.
        fail(code);
        return;
    }
    if (m_breakCode == 0)
        m_breakCode = code;
    if (m_received > m_highWater) {
        m_highWater = m_received;
        m_fruitless = 0;
        m_nextWaitMs = m_retryWaitMs;
    } else if (++m_fruitless >= MaxFruitlessAttempts) {
        fail(m_breakCode);
        return;
    }
    if (!m_resumable && m_received > 0 && !startFileAgain())
        return;

    m_state = State::Waiting;
    m_retryTimer->start(m_nextWaitMs);
    m_nextWaitMs = qMin(m_nextWaitMs * 2, m_retryWaitMs * MaxRetryWaitFactor);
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
    if (!m_save->restart()) {
        fail(SaveError);
        return false;
    }
    m_received = 0;
    m_startedAgain = true;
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
        fail(Redirect);
        return false;
    }
    if (status >= 400) {
        // An error page is never saved.
        fail(CannotDownload, status);
        return false;
    }
    // Qt drops every header of an answer whose header block is over its limits (more than 100
    // fields, one over 100 KiB, or 256 KiB in all) and reads what follows as a body that ends
    // when the connection closes. A real server always sends some header.
    if (m_reply->rawHeaderPairs().isEmpty()) {
        fail(CannotDownload);
        return false;
    }
    if (!acceptAnswer(status))
        return false;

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
    if (m_requestedFrom > 0 && status == 206) {
        if (rangeFits(*m_reply, m_requestedFrom, m_total)) {
            m_reply->setReadBufferSize(ReadBufferBytes);
            return true;
        }
        // A range other than the one asked for: this server's ranges are not trusted again,
        // and the next attempt fetches the whole file.
        m_resumable = false;
        if (startFileAgain())
            brokeOff(CannotDownload);
        return false;
    }
    if (status == 206) {
        // Parts that were never asked for cannot be placed in the file.
        m_resumable = false;
        brokeOff(CannotDownload);
        return false;
    }
    // The whole file (a server that ignored the Range, or a file that changed since).
    if (m_received > 0 && !startFileAgain())
        return false;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    m_total = length.isValid() ? length.toLongLong() : -1;
    m_reply->setReadBufferSize(m_total >= 0 ? ReadBufferBytes : 0);
    m_validator = validatorOf(*m_reply);
    // Without a known length the rest of a body cannot be told from a different file.
    m_resumable = m_total > 0 && !m_validator.isEmpty() &&
                  m_reply->rawHeader("Accept-Ranges").toLower().contains("bytes");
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
        if (!m_save->append(m_buffer.constData(), n)) {
            fail(SaveError);
            return false;
        }
        m_received += n;
    }
    return true;
}

// At most about ten a second while the total is known; the final fraction-1 progress comes
// with completion, once. Never backwards, except once to 0 when the file was started again.
void Download::reportProgress()
{
    if (m_total <= 0 || m_received >= m_total)
        return;
    if (m_startedAgain && !m_wentBack && m_shown > 0) {
        m_wentBack = true;
        m_startedAgain = false;
        m_shown = 0;
        m_sinceProgress.start();
        emit progress(0, m_total);
        return;
    }
    if (m_received <= m_shown)
        return;
    if (m_sinceProgress.isValid() && m_sinceProgress.elapsed() < ProgressIntervalMs)
        return;
    m_sinceProgress.start();
    m_shown = m_received;
    emit progress(m_received, m_total);
}

void Download::fail(qint32 code, qint32 httpStatus)
{
    teardown();
    m_state = State::Idle;
    emit failed(code, httpStatus);
}

void Download::teardown()
{
    m_stallTimer->stop();
    m_retryTimer->stop();
    detachReply();
    if (m_save) {
        m_save->disconnect(this);
        m_save->discard();
        m_save.reset();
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
