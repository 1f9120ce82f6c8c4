#include "Download.h"

#include "CurlLibrary.h"
#include "DownloadSink.h"
#include "EntityTag.h"
#include "NetworkErrorRule.h"
#include "ResumeRule.h"
#include "platform/AddressName.h"
#include "platform/EnvironmentProxy.h"
#include "platform/SystemProxy.h"
#include "web/WebScheme.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QTimer>

namespace {

// How much curl reads from the socket at a time (it hands the bytes over 16 KiB a call). Larger
// reads cost fewer system calls for a large file; how long one call into curl keeps the event
// loop is bounded by CurlMulti::TurnBytes, the memory a download holds by the save
// (DownloadSink::isBehind()), not by this.
constexpr long ReceiveBufferBytes = 256 * 1024;

// libcurl's functions: every call comes after a request has loaded it (send()).
const CurlLibrary &curl()
{
    return CurlLibrary::loaded();
}

QByteArray httpDate(const QDateTime &time)
{
    return QLocale::c()
        .toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

// Any of the date forms HTTP allows, through curl's own reader; invalid when unreadable.
QDateTime parseHttpDate(const QByteArray &value)
{
    if (value.trimmed().isEmpty())
        return {};
    const time_t seconds = curl().getdate(value.trimmed().constData(), nullptr);
    if (seconds == -1)
        return {};
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), Qt::UTC);
}

constexpr ProxySignIn::System ThisSystem =
#ifdef Q_OS_WIN
    ProxySignIn::System::Windows;
#else
    ProxySignIn::System::Other;
#endif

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
    // No signal may leave a half-destroyed object: teardown() takes the request off curl and
    // discards the sink (which waits at most for the write in progress).
    teardown();
    // Both are made only once libcurl is loaded.
    if (m_easy)
        curl().easy_cleanup(m_easy);
    if (m_requestHeaders)
        curl().slist_free_all(m_requestHeaders);
}

bool Download::start(const QString &url, std::unique_ptr<DownloadSink> sink)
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
    connect(m_sink.get(), &DownloadSink::committed, this, &Download::onCommitted);
    connect(m_sink.get(), &DownloadSink::caughtUp, this, &Download::onCaughtUp);
    // A full disk, found on the save's thread: the transfer ends now, not at its end.
    connect(m_sink.get(), &DownloadSink::writeFailed, this, [this] {
        if (m_state != State::Idle && m_state != State::Committing)
            fail(SaveError, 0, saveCause());
    });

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
    m_entityTag.clear();
    m_askWhole = false;
    m_state = State::Running;
    send(m_url, 0);
    if (m_state == State::Running)
        emit started();
}

// Sends one request: for the file from byte `from` (0: all of it), or with endCheck the
// question whether a body of m_received bytes ended there.
void Download::send(const QUrl &url, qint64 from, bool endCheck)
{
    QString unavailable;
    CurlMulti *multi = CurlMulti::instance(&unavailable);
    if (!multi) {
        fail(Unclassified, 0, unavailable);
        return;
    }
    if (!m_easy)
        m_easy = curl().easy_init();
    else
        curl().easy_reset(m_easy);
    m_requestUrl = url;
    m_requestClock.start();
    m_requestReceivedAtStart = m_received;
    m_requestEndCheck = endCheck;
    m_asked = AnswerRule::Asked();
    m_asked.from = from;
    m_asked.total = m_total;
    m_asked.validator = from > 0 ? m_validator : QByteArray();
    m_asked.maxBodyBytes = m_maxBodyBytes;
    m_answer = AnswerRule::Answer();
    m_headersTaken = false;
    m_outcome = Outcome::None;
    m_outcomeWords.clear();
    m_paused = false;
    m_curlError[0] = '\0';
    // The proxy is the program's choice, never curl's own reading of the environment, so that
    // the one named in a failure is the one used ("" is a direct connection to curl).
    m_proxy = SystemProxyFor(url);

    if (m_requestHeaders)
        curl().slist_free_all(m_requestHeaders);
    m_requestHeaders = nullptr;
    auto header = [this](const QByteArray &field) {
        m_requestHeaders = curl().slist_append(m_requestHeaders, field.constData());
    };
    // The file is saved as the server has it; this also keeps Content-Length comparable with
    // the bytes received.
    header("Accept-Encoding: identity");
    // Every request of the download, the resumed ones and the end's check included.
    for (const auto &[name, value] : FreshnessFields(m_freshness))
        header(name + ": " + value);
    if (endCheck) {
        header("Range: " + ResumeRule::rangeValue(m_received));
        // With the validator the answer was given, a file changed since answers as a whole one.
        if (!m_validator.isEmpty())
            header("If-Range: " + ResumeRule::ifRangeValue(m_validator));
    } else if (from > 0) {
        // The rest of the same file, or else the whole of the file the server has now.
        header("Range: " + ResumeRule::rangeValue(from));
        header("If-Range: " + ResumeRule::ifRangeValue(m_validator));
    } else if (!m_askWhole) {
        // A resumed request continues a file the server has already said is another.
        const bool keptTag = IsEntityTag(m_ifNoneMatch);
        // Through a proxy, with a time, the time alone: Squid's collapsed forwarding joins the
        // checks of many machines into one question to the server only when they carry no
        // If-None-Match of their own, and it asks the server with the tag of its own copy
        // anyway. Direct, the tag beside the time, for the server to decide by (RFC 9110
        // 13.2.2), as one that ignores If-Modified-Since (BusyBox httpd) needs. Either way the
        // 304 is read with the kept tag (AnswerRule::decide()).
        if (keptTag && (m_proxy.isEmpty() || !m_ifModifiedSince.isValid())) {
            header("If-None-Match: " + m_ifNoneMatch);
            m_asked.ifNoneMatch = true;
        }
        if (m_ifModifiedSince.isValid()) {
            header("If-Modified-Since: " + httpDate(m_ifModifiedSince));
            m_asked.ifModifiedSince = true;
        }
        if (keptTag)
            m_asked.keptTag = m_ifNoneMatch;
    }

    CURL *easy = m_easy;
    curl().easy_setopt(easy, CURLOPT_URL, url.toEncoded().constData());
    curl().easy_setopt(easy, CURLOPT_HTTPHEADER, m_requestHeaders);
    curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, m_curlError);
    curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // What redirects are wanted, as a fence: AnswerRule::redirect() judges each one before
    // curl follows it (takeAnswer()).
    curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(MaxRedirects));
    // Less than LowSpeedBytes in the window, as curl measures speed: whole seconds.
    const long windowSeconds = qMax(1L, static_cast<long>((m_lowSpeedWindowMs + 999) / 1000));
    curl().easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, windowSeconds);
    curl().easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT,
                       static_cast<long>((LowSpeedBytes + windowSeconds - 1) / windowSeconds));
    if (m_maxBodyBytes >= 0)
        curl().easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                           static_cast<curl_off_t>(m_maxBodyBytes));
    curl().easy_setopt(easy, CURLOPT_BUFFERSIZE, ReceiveBufferBytes);
    if (!m_caFile.isEmpty())
        curl().easy_setopt(easy, CURLOPT_CAINFO, QFile::encodeName(m_caFile).constData());
    curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Download::onHeaderLine);
    curl().easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Download::onBody);
    curl().easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl().easy_setopt(easy, CURLOPT_USERAGENT, "norvel-dl/" NORVEL_VERSION);
    if (!m_proxy.isEmpty() && !IsWellFormedProxy(m_proxy)) {
        // Where its user ends and its host begins cannot be told: curl would connect to a host
        // read out of the password, and name it.
        fail(Unclassified, 0, QStringLiteral("malformed proxy address"));
        return;
    }
    curl().easy_setopt(easy, CURLOPT_PROXY, m_proxy.constData());
    if (!m_proxy.isEmpty()) {
        m_signIn = ProxySignIn::forProxy(m_proxy, ThisSystem);
        // A libcurl without the schemes keeps its default, Basic, which the empty user and
        // password of the logged-on user would then be sent with.
        const bool schemesTaken =
            curl().easy_setopt(easy, CURLOPT_PROXYAUTH, m_signIn.schemes) == CURLE_OK;
        if (m_signIn.loggedOnUser && schemesTaken)
            curl().easy_setopt(easy, CURLOPT_PROXYUSERPWD, ":");
        // The proxy's "200 Connection established" to an https address is not the answer.
        curl().easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    }

    m_attached = multi->add(easy, this);
    if (!m_attached) {
        fail(Unclassified, 0, QStringLiteral("the transfer could not be started"));
        return;
    }
    m_stallTimer->start(m_stallTimeoutMs);
}

void Download::detachRequest()
{
    m_stallTimer->stop();
    if (m_attached) {
        CurlMulti::remove(m_easy);
        m_attached = false;
    }
    m_paused = false;
}

// --- Inside curl's calls: record only. ---

size_t Download::onHeaderLine(char *data, size_t size, size_t count, void *self)
{
    const size_t bytes = size * count;
    auto *download = static_cast<Download *>(self);
    return download->takeHeaderLine(QByteArray::fromRawData(data, static_cast<qsizetype>(bytes)))
               ? bytes
               : 0;
}

size_t Download::onBody(char *data, size_t size, size_t count, void *self)
{
    return static_cast<Download *>(self)->takeBody(data, size * count);
}

// One line of an answer's head: a status line starts a new answer (each redirect, each
// interim 1xx has its own), a blank line ends it. Returns false to end the transfer.
bool Download::takeHeaderLine(const QByteArray &line)
{
    m_stallTimer->start(m_stallTimeoutMs);
    if (m_headersTaken)
        return true; // trailer fields after a chunked body
    if (line.startsWith("HTTP/")) {
        m_answer = AnswerRule::Answer();
        return true;
    }
    if (line.trimmed().isEmpty())
        return takeAnswer();
    AnswerRule::readField(m_answer, line);
    return true;
}

// The end of an answer's head: judge it unless it is one that curl goes past (an interim 1xx,
// a redirect it follows).
bool Download::takeAnswer()
{
    long status = 0;
    curl().easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    m_answer.fields.status = static_cast<int>(status);
    if (status >= 100 && status < 200)
        return true;
    // A proxy's own answers are not the server's: its tunnel's (status 0, should one come
    // through), and its challenge, which curl answers on the same connection when it can sign
    // in; a 407 that remains is judged once the exchange is over (finished()).
    if (!m_proxy.isEmpty() && (status == 0 || status == 407))
        return true;
    if (AnswerRule::isRedirect(m_answer)) {
        char *current = nullptr;
        curl().easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &current);
        long followed = 0;
        curl().easy_getinfo(m_easy, CURLINFO_REDIRECT_COUNT, &followed);
        const AnswerRule::Decision hop = AnswerRule::redirect(
            m_answer, QUrl(QString::fromUtf8(current ? current : "")), static_cast<int>(followed));
        if (hop.step == AnswerRule::Step::Follow)
            return true;
        decidedFailure(hop.code, hop.cause);
        return false;
    }

    m_headersTaken = true;
    m_answered = true;
    char *effective = nullptr;
    curl().easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective)
        m_finalUrl = QUrl(QString::fromUtf8(effective)); // later attempts go straight there
    m_lastModified = parseHttpDate(m_answer.fields.lastModified);
    const QByteArray etag = m_answer.fields.etag.trimmed();
    m_entityTag = IsEntityTag(etag) ? etag : QByteArray();

    if (m_state == State::Confirming) {
        // The answer is all we wanted: no body is taken.
        m_confirmed = AnswerRule::confirmation(m_answer, m_received);
        decided(Outcome::Confirmed);
        return false;
    }
    const AnswerRule::Decision decision = AnswerRule::decide(m_answer, m_asked);
    switch (decision.step) {
    case AnswerRule::Step::Fail:
        decidedFailure(decision.code, decision.cause, decision.httpStatus);
        return false;
    case AnswerRule::Step::NotModified:
        decided(Outcome::NotModified, decision.cause);
        return false;
    case AnswerRule::Step::Changed:
        decided(Outcome::Changed, decision.cause);
        return false;
    case AnswerRule::Step::StartAgain:
        decided(Outcome::StartAgain, decision.cause);
        return false;
    case AnswerRule::Step::Continue:
    case AnswerRule::Step::Follow: // redirect()'s alone
        return true;
    case AnswerRule::Step::WholeFile:
        break;
    }
    // The whole file (a server that ignored the Range, or a file that changed since).
    if (m_received > 0 && !startFileAgain())
        return false;
    m_total = decision.total;
    m_validator = ResumeRule::validatorOf(m_answer.fields);
    ResumeRule::Answer whole = m_answer.fields;
    whole.contentLength = m_total;
    m_resumable = ResumeRule::resumable(whole, m_total);
    if (!m_announced) {
        m_announcePending = true;
        CurlMulti::instance()->poke(this);
    }
    return true;
}

// Body bytes of the final answer, straight into the save.
size_t Download::takeBody(const char *data, size_t size)
{
    if (!m_headersTaken)
        return size; // the body of an answer curl goes past
    if (m_sink->isBehind()) {
        // Taken again, the same bytes, once the save has caught up (onCaughtUp()). The stall
        // watch is ours to stop: the wait is the disk's, not the server's.
        m_paused = true;
        m_stallTimer->stop();
        return CURL_WRITEFUNC_PAUSE;
    }
    if (CurlMulti::instance()->holdBack(m_easy, size))
        return CURL_WRITEFUNC_PAUSE;
    // Nothing past the limit is ever written.
    if (m_maxBodyBytes >= 0 && m_received + static_cast<qint64>(size) > m_maxBodyBytes) {
        decidedFailure(TooLarge, QStringLiteral("more than %1 bytes").arg(m_maxBodyBytes));
        return 0;
    }
    if (!m_sink->append(data, static_cast<qint64>(size))) {
        decidedFailure(SaveError, saveCause());
        return 0;
    }
    m_stallTimer->start(m_stallTimeoutMs);
    m_received += static_cast<qint64>(size);
    m_taken += static_cast<qint64>(size);
    m_progressPending = true;
    CurlMulti::instance()->poke(this);
    return size;
}

void Download::decided(Outcome outcome, const QString &words)
{
    if (m_outcome != Outcome::None)
        return;
    m_outcome = outcome;
    m_outcomeWords = words;
}

void Download::decidedFailure(qint32 code, const QString &cause, qint32 httpStatus)
{
    if (m_outcome != Outcome::None)
        return;
    m_outcome = Outcome::Failed;
    m_failureCode = code;
    m_failureStatus = httpStatus;
    m_failureCause = cause;
}

// --- From the event loop, once curl has returned. ---

void Download::settle()
{
    if (m_state != State::Running)
        return;
    if (m_announcePending && !announce())
        return;
    if (m_progressPending) {
        m_progressPending = false;
        reportProgress();
    }
}

// mimeType() and fileSize() once per download; false when a slot has ended it meanwhile.
bool Download::announce()
{
    m_announcePending = false;
    m_announced = true;
    const quint64 generation = m_generation;
    QPointer<Download> self(this);
    auto stillRunning = [&] {
        return self && generation == m_generation && m_state == State::Running;
    };
    if (!m_answer.contentType.isEmpty()) {
        emit mimeType(QString::fromLatin1(m_answer.contentType));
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

void Download::finished(CURLcode result)
{
    long osErrno = 0;
    curl().easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &osErrno);
    // curl's own words may quote the proxy's address, password and all: with a user in it, only
    // the fixed text of the error's code.
    const QString curlText = m_proxy.contains('@')
                                 ? QString::fromLatin1(curl().easy_strerror(result))
                                 : QString::fromLocal8Bit(m_curlError).trimmed();
    if (!m_proxy.isEmpty())
        judgeProxy(result);
    detachRequest();

    DownloadRequest request;
    request.url = m_requestUrl;
    request.proxy = m_proxy;
    request.from = m_asked.from;
    request.endCheck = m_requestEndCheck;
    request.ifModifiedSince = m_asked.ifModifiedSince;
    request.ifNoneMatch = m_asked.ifNoneMatch;
    request.status = m_answer.fields.status;
    request.bytes = m_requestEndCheck ? 0 : m_received - m_requestReceivedAtStart;
    request.milliseconds = m_requestClock.elapsed();
    // A transfer ended on purpose is told by why, not by curl's words for it ("Failed writing
    // header").
    if (m_outcome == Outcome::Failed)
        request.error = m_failureCause;
    else if (!m_outcomeWords.isEmpty())
        request.error = m_outcomeWords;
    else if (result != CURLE_OK)
        request.error =
            curlText.isEmpty() ? QStringLiteral("curl error %1").arg(int(result)) : curlText;
    const quint64 generation = m_generation;
    emit requestEnded(request);
    // A receiver may have cancelled the download.
    if (generation != m_generation)
        return;

    switch (m_outcome) {
    case Outcome::Failed:
        fail(m_failureCode, m_failureStatus, m_failureCause);
        return;
    case Outcome::NotModified:
        teardown();
        m_state = State::Idle;
        emit notModified();
        return;
    case Outcome::Changed:
        // Asked again at once, without a condition: no retry, nothing received yet.
        m_askWhole = true;
        send(m_finalUrl, 0);
        return;
    case Outcome::StartAgain:
        // This server's ranges are not trusted again: the next attempt fetches the whole file.
        m_resumable = false;
        if (startFileAgain())
            brokeOff(CannotDownload, m_outcomeWords);
        return;
    case Outcome::Confirmed:
        switch (m_confirmed) {
        case AnswerRule::End::Whole:
            if (m_received == 0)
                fail(NoBytes, 0, QStringLiteral("empty answer"));
            else
                commit();
            return;
        case AnswerRule::End::Cut:
            // There is more of it, or the file changed: without a length it cannot be
            // resumed, so it starts again.
            brokeOff(CannotDownload, QStringLiteral("connection closed before the end"));
            return;
        default:
            fail(CannotDownload, 0, QStringLiteral("the end of the body was not confirmed"));
            return;
        }
    case Outcome::None:
        break;
    }

    if (result == CURLE_OK) {
        endOfBody();
        return;
    }
    const NetworkErrorRule rule = networkErrorRule(result, osErrno);
    QString cause = rule.words ? QString::fromLatin1(rule.words) : curlText;
    if (result == CURLE_OPERATION_TIMEDOUT) {
        cause = QStringLiteral("less than %1 bytes in %2 s")
                    .arg(LowSpeedBytes)
                    .arg((m_lowSpeedWindowMs + 999) / 1000);
    }
#ifndef Q_OS_WIN
    // A proxy meant but not used: the failure says which variable was passed over, not its
    // value (which may carry a password).
    const QByteArray ignored =
        IgnoredProxyVariable(m_requestUrl, [](const char *name) { return qgetenv(name); });
    if (m_proxy.isEmpty() && !ignored.isEmpty()) {
        cause += QStringLiteral("; %1 is set but not used, as curl does not use it")
                     .arg(QString::fromLatin1(ignored));
    }
#endif
    if (rule.isBreak)
        brokeOff(rule.code, cause);
    else
        fail(rule.code, 0, cause);
}

// What the proxy decided, when it ended the request: a tunnel it refused, a sign-in it did not
// take. Recorded like the callbacks' decisions, before the request is reported.
void Download::judgeProxy(CURLcode result)
{
    long tunnel = 0;
    curl().easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &tunnel);
    long status = 0;
    curl().easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    const bool signInRefused = tunnel == 407 || result == CURLE_AUTH_ERROR ||
                               (result == CURLE_OK && !m_headersTaken && status == 407);
    if (signInRefused) {
        long offered = 0;
        curl().easy_getinfo(m_easy, CURLINFO_PROXYAUTH_AVAIL, &offered);
        const unsigned long features =
            static_cast<unsigned long>(curl().version_info(CURLVERSION_NOW)->features);
        decidedFailure(CannotDownload,
                       m_signIn.refusal(static_cast<unsigned long>(offered), features),
                       result == CURLE_AUTH_ERROR ? 0 : 407);
        return;
    }
    if (tunnel >= 300) {
        char *effective = nullptr;
        curl().easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &effective);
        const QUrl target(QString::fromUtf8(effective ? effective : ""));
        decidedFailure(CannotDownload,
                       QStringLiteral("the proxy refused the tunnel to %1:%2 (HTTP %3)")
                           .arg(target.host())
                           .arg(target.port(443))
                           .arg(tunnel),
                       static_cast<qint32>(tunnel));
    }
}

// curl delivered the body without an error: whether it is whole decides what follows.
void Download::endOfBody()
{
    if (!m_headersTaken) {
        fail(Unclassified, 0, QStringLiteral("no answer"));
        return;
    }
    switch (AnswerRule::bodyEnd(m_answer, m_received, m_total)) {
    case AnswerRule::End::Cut:
        brokeOff(CannotDownload, QStringLiteral("connection closed before the end"));
        return;
    case AnswerRule::End::AskServer:
        confirmEnd();
        return;
    default:
        break;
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
    detachRequest();
    m_state = State::Committing;
    m_sink->commit(m_lastModified, m_entityTag);
}

// Asks for the bytes after the last one received (AnswerRule::confirmation()).
void Download::confirmEnd()
{
    m_state = State::Confirming;
    send(m_finalUrl, 0, true);
}

void Download::onCaughtUp()
{
    if (!m_paused || !m_attached)
        return;
    m_paused = false;
    m_stallTimer->start(m_stallTimeoutMs);
    CurlMulti::instance()->resume(m_easy);
}

void Download::onCommitted(bool ok)
{
    if (m_state != State::Committing)
        return;
    // This runs inside the sink's own signal: the sink goes once that has returned. It has
    // ended already, either way: the file is in place, or the temporary is gone.
    const QString cause = m_sink->cause();
    const QString target = m_sink->target();
    const bool contentRefused = m_sink->contentRefused();
    m_sink->disconnect(this);
    m_sink.release()->deleteLater();
    if (!ok) {
        fail(contentRefused ? CannotDownload : SaveError, 0, cause);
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
    if (m_state != State::Running && m_state != State::Confirming)
        return;
    brokeOff(CannotDownload,
             QStringLiteral("no answer for %1 s").arg((m_stallTimeoutMs + 999) / 1000));
}

// The transfer of the running attempt has ended early with the failure `code`: wait and ask
// again, or give up when the server never answered or the budget is spent.
void Download::brokeOff(qint32 code, const QString &cause)
{
    detachRequest();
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
    m_retryNote =
        DownloadRetry{cause, next.waitMs, m_budget.breaks() + 1, RetryBudget::MaxAttempts};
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
        decidedFailure(SaveError, saveCause());
        if (!m_attached)
            fail(SaveError, 0, saveCause());
        return false;
    }
    m_received = 0;
    m_pacing.startedAgain();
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
    m_cause = cause.isEmpty() && httpStatus > 0 ? QStringLiteral("HTTP %1").arg(httpStatus) : cause;
    teardown();
    m_state = State::Idle;
    emit failed(code, httpStatus);
}

void Download::teardown()
{
    m_retryTimer->stop();
    detachRequest();
    if (m_sink) {
        m_sink->disconnect(this);
        m_sink->discard();
        m_sink.reset();
    }
    m_received = 0;
    m_total = 0;
    m_headersTaken = false;
    m_announcePending = false;
    m_progressPending = false;
    m_outcome = Outcome::None;
    m_outcomeWords.clear();
}
