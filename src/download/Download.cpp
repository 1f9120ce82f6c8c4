#include "Download.h"

#include "DurableSave.h"
#include "ReplaceCheck.h"
#include "SaveName.h"
#include "StaleTemporaries.h"
#include "web/WebScheme.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace {

// How much of the body Qt may hold for us before it stops reading the socket, and how much we
// move to the file per read. Together they bound the memory a download uses, whatever the size
// of the file. Measured on loopback (bench/download): 256 KiB is as fast as 1 MiB and keeps the
// peak at about 15 MiB for 256 MiB and 1 GiB files alike (1 MiB: about 20 MiB, and the whole tool
// jumped higher now and then); 4 MiB let Qt's network thread overshoot, so that the peak crept
// up with the length of the transfer.
constexpr qint64 ReadBufferBytes = 256 * 1024;
constexpr qint64 ChunkBytes = 256 * 1024;

// The proxy settings of the platform (on Linux the *_proxy variables), for this manager only
// rather than for the whole application.
class SystemProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        return systemProxyForQuery(query);
    }
};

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

} // namespace

Download::Download(QObject *parent) : QObject(parent), m_stallTimer(new QTimer(this))
{
    m_stallTimer->setSingleShot(true);
    connect(m_stallTimer, &QTimer::timeout, this, &Download::onStalled);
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

    m_headersTaken = false;
    m_received = 0;
    m_total = -1;
    m_lastModified = QDateTime();
    m_sinceProgress.invalidate();
    m_buffer.resize(ChunkBytes);
    send(m_url);

    m_state = State::Running;
    m_stallTimer->start(m_stallTimeoutMs);
    emit started();
}

void Download::send(const QUrl &url)
{
    QNetworkRequest request(url);
    // Qt follows redirects to http and https only, never from https down to http, and fails
    // the reply past the limit; failureCodeFor() turns those failures into Redirect.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    // The file is saved as the server has it; this also keeps Content-Length comparable with
    // the bytes received.
    request.setRawHeader("Accept-Encoding", "identity");
    if (m_ifModifiedSince.isValid())
        request.setHeader(QNetworkRequest::IfModifiedSinceHeader, m_ifModifiedSince);

    if (!m_manager) {
        // Made at the first request rather than with the object, which a window creates before
        // its first paint.
        m_manager = new QNetworkAccessManager(this);
        m_manager->setProxyFactory(new SystemProxyFactory);
    }
    m_reply = m_manager->get(request);
    m_reply->setReadBufferSize(ReadBufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &Download::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &Download::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &Download::onFinished);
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
    // The final fraction-1 progress comes with completion, once.
    if (m_total > 0 && m_received < m_total &&
        (!m_sinceProgress.isValid() || m_sinceProgress.elapsed() >= ProgressIntervalMs)) {
        m_sinceProgress.start();
        emit progress(m_received, m_total);
    }
}

void Download::onFinished()
{
    const QNetworkReply::NetworkError error = m_reply->error();
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (error != QNetworkReply::NoError) {
        fail(failureCodeFor(error), status >= 400 ? status : 0);
        return;
    }
    if (!takeHeaders() || !writeAvailable())
        return;
    if (status >= 300 && status < 400) {
        // 300 Multiple Choices, 304 Not Modified and the like: nothing to save.
        fail(Redirect);
        return;
    }
    if (m_total >= 0 && m_received < m_total) {
        fail(CannotDownload);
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
    fail(CannotDownload);
}

// Looks at the response headers once, when the final (non-redirect) response has them. Returns
// false when the download has ended meanwhile: failed, or cancelled by a slot.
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

    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    m_total = length.isValid() ? length.toLongLong() : -1;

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

void Download::fail(qint32 code, qint32 httpStatus)
{
    teardown();
    m_state = State::Idle;
    emit failed(code, httpStatus);
}

void Download::teardown()
{
    m_stallTimer->stop();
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
    // own signals, hence deleteLater(). A reply that already has an error (an HTTP error
    // status) stops its transfer when it is deleted.
    disconnect(m_reply, nullptr, this, nullptr);
    if (m_reply->isRunning() && m_reply->error() == QNetworkReply::NoError)
        m_reply->abort();
    m_reply->deleteLater();
    m_reply = nullptr;
}
