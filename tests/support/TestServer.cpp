#include "TestServer.h"

#include "Wine.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <future>
#include <set>
#include <stdexcept>

// Every thread here blocks on its socket for at most PollMs before it looks at whether the
// server is stopping: that is what bounds stop(). The listener and each connection have a thread
// of their own and use their sockets in Qt's blocking mode, so a test's own thread can block or
// spin its event loop as it likes while the server answers.

namespace {

// Raising it makes stop() and every poll loop slower in proportion; lowering it makes the threads
// wake more often.
constexpr int PollMs = 20;
// A request head (request line and header fields) larger than this is refused.
constexpr int MaxHeadBytes = 64 * 1024;

// Each byte goes through unsigned char before tolower, so a byte above 127 is never passed as a
// negative value, which tolower does not accept.
std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Only the text after the code: an unlisted status such as 418 still gets a head, with "Status" as
// its phrase.
const char *reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 416:
        return "Range Not Satisfiable";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Hands each accepted connection's descriptor on instead of making a socket of it here: the
// socket is made on the connection's own thread, and no socket object crosses threads.
class Listener : public QTcpServer
{
public:
    explicit Listener(std::function<void(qintptr)> accepted) : m_accepted(std::move(accepted)) {}

protected:
    // Runs inside waitForNewConnection on the listener's thread, and only calls accept(). Because
    // no socket is queued here, nextPendingConnection() stays empty.
    void incomingConnection(qintptr descriptor) override { m_accepted(descriptor); }

private:
    std::function<void(qintptr)> m_accepted;
};

// Reads the request line and header fields of head (without the blank line that ends it).
// False for anything that is not an HTTP/1.x request.
bool parseHead(const QByteArray &head, TestServer::Request &request, bool &http11)
{
    // Lines ending in a bare LF are accepted as well as CRLF, because the trailing CR is stripped
    // after the split on LF.
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // The request line must have exactly three space-separated parts: "GET /a b HTTP/1.1" fails,
    // and so does an empty head, and either one becomes a 400.
    const QList<QByteArray> parts = lines.value(0).split(' ');
    if (parts.size() != 3 || !parts.at(2).startsWith("HTTP/1.") || parts.at(1).isEmpty())
        return false;
    // Any HTTP/1.x other than 1.0 is treated as 1.1, which decides the keep-alive default later.
    http11 = parts.at(2) != "HTTP/1.0";
    request.method = parts.at(0).toStdString();
    QByteArray target = parts.at(1);
    // The absolute form, as a proxy is asked: only the path and query count here.
    const qsizetype scheme = target.indexOf("://");
    if (!target.startsWith('/') && scheme > 0) {
        const qsizetype slash = target.indexOf('/', scheme + 3);
        target = slash < 0 ? QByteArray("/") : target.mid(slash);
    }
    // The query is split off before decoding, so an encoded %3F stays part of the path. Only the
    // path is percent-decoded; the query is kept as sent.
    const qsizetype question = target.indexOf('?');
    if (question >= 0) {
        request.query = target.mid(question + 1).toStdString();
        target.truncate(question);
    }
    request.path = QByteArray::fromPercentEncoding(target).toStdString();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // A field line with no colon, or one that starts with a colon, makes the whole request a
        // 400.
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon <= 0)
            return false;
        // Names are stored lowercased so that header() finds them whatever case the caller uses.
        const std::string name = lowerCase(lines.at(i).left(colon).trimmed().toStdString());
        const std::string value = lines.at(i).mid(colon + 1).trimmed().toStdString();
        // A repeated field is joined: "Accept: a" then "Accept: b" give "a, b".
        auto [field, added] = request.headers.emplace(name, value);
        if (!added)
            field->second += ", " + value;
    }
    return true;
}

// The first byte of "bytes=<first>-", or -1 for any other Range (or none).
long long rangeStart(const std::string &range)
{
    const std::string prefix = "bytes=";
    // The prefix check comes first, so back() is never reached on an empty value. "bytes=100-"
    // passes; "bytes=100-200", "bytes=-5" and "bytes=-" all give -1.
    if (range.compare(0, prefix.size(), prefix) != 0 || range.back() != '-')
        return -1;
    const std::string digits = range.substr(prefix.size(), range.size() - prefix.size() - 1);
    // At most 18 digits, so stoll cannot overflow a long long.
    if (digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoll(digits);
}

// The entry for request n of a per-request list; the last entry stands for all later ones.
template <typename T> T forRequest(const std::vector<T> &list, std::size_t n, T fallback)
{
    // An empty list gives the fallback, and it is checked before size() - 1 could wrap. With n = 3
    // and the list {a, b}, the result is b.
    if (list.empty())
        return fallback;
    return list[std::min(n, list.size() - 1)];
}

} // namespace

std::string TestServer::Request::header(const std::string &name) const
{
    // An empty field and an absent one both give an empty string.
    auto it = headers.find(lowerCase(name));
    return it == headers.end() ? std::string() : it->second;
}

// The first field whose name matches in any case gets the new value and keeps its own spelling of
// the name; otherwise the field is appended. Code that pushes onto headers directly bypasses this
// check.
void TestServer::Response::setHeader(const std::string &name, const std::string &value)
{
    const std::string key = lowerCase(name);
    for (auto &field : headers) {
        if (lowerCase(field.first) == key) {
            field.second = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

void TestServer::Response::setContent(std::string content, std::string type)
{
    // Clearing produce makes answer() send body whole, with a Content-Length from its size.
    body = std::move(content);
    contentType = std::move(type);
    produce = nullptr;
}

// answer() asks the producer until bodyLength bytes are sent, cutting any longer piece.
void TestServer::Response::setStream(long long bodyLength, std::string type, Producer producer)
{
    contentType = std::move(type);
    produce = std::move(producer);
    framing = Framing::Length;
    length = bodyLength;
}

// For Chunked or Close: the body ends when the producer gives an empty piece; length is not read.
void TestServer::Response::setStream(Framing bodyFraming, std::string type, Producer producer)
{
    contentType = std::move(type);
    produce = std::move(producer);
    framing = bodyFraming;
    length = 0;
}

namespace {

// The certificates of tests/support/tls; the demo's and the benchmarks' servers, built without
// the source folder's path, have none and speak plain HTTP only.
#ifdef NORVEL_SOURCE_DIR
const char TlsFolder[] = NORVEL_SOURCE_DIR "/tests/support/tls";
#else
const char TlsFolder[] = "";
#endif

QString tlsFile(const char *name)
{
    return QLatin1String(TlsFolder) + QLatin1Char('/') + QLatin1String(name);
}

// The Tls server's certificate and key, read once.
struct TlsIdentity
{
    QSslCertificate certificate;
    QSslKey key;
    QString problem;
};

// A function-local static, so the checks and file reads happen on the first call only, without
// races between threads; an empty problem means TLS can be served.
const TlsIdentity &tlsIdentity()
{
    static const TlsIdentity identity = [] {
        TlsIdentity id;
        if (runningUnderWine()) {
            // Wine's Schannel ends the server's handshake (Qt's schannel backend serves TLS on
            // Windows); the rows run on Linux and on Windows itself.
            id.problem = QStringLiteral("Wine's Schannel does not serve TLS");
            return id;
        }
        if (!QSslSocket::supportsSsl()) {
            id.problem = QStringLiteral("this Qt has no TLS backend (%1)")
                             .arg(QSslSocket::availableBackends().join(QLatin1Char(' ')));
            return id;
        }
        QFile certificate(tlsFile("server.pem"));
        QFile key(tlsFile("server.key"));
        if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
            id.problem = QStringLiteral("the test certificate cannot be read from ") +
                         QLatin1String(TlsFolder);
            return id;
        }
        id.certificate = QSslCertificate(&certificate, QSsl::Pem);
        // The key is read as RSA in PEM form; a key that does not read that way comes out null and
        // sets problem.
        id.key = QSslKey(&key, QSsl::Rsa, QSsl::Pem);
        if (id.certificate.isNull() || id.key.isNull())
            id.problem = QStringLiteral("the test certificate or its key is not one");
        return id;
    }();
    return identity;
}

} // namespace

QString TestServer::tlsUnavailable()
{
    return tlsIdentity().problem;
}

QString TestServer::certificateAuthorityFile()
{
    return tlsFile("ca.pem");
}

TestServer::TestServer(int port, Transport transport) : m_transport(transport)
{
    // Thrown before any thread starts, so the object has nothing to stop yet.
    if (transport == Transport::Tls && !tlsUnavailable().isEmpty())
        throw std::runtime_error("test server: " + tlsUnavailable().toStdString());
    // Shared so that the promise outlives whichever of the two threads finishes last with it.
    auto bound = std::make_shared<std::promise<int>>();
    std::future<int> listening = bound->get_future();
    m_listener = std::thread(
        [this, port, bound] { listen(port, [bound](int actual) { bound->set_value(actual); }); });
    // Bounded, so that a machine too busy to start the thread fails the test rather than
    // hanging it.
    if (listening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // The destructor does not run when a constructor throws, and a joinable std::thread member
        // destroyed then would end the program, so stop() joins it first.
        stop();
        throw std::runtime_error("test server: not listening after 10 s");
    }
    // -1 is sent from listen() when binding failed. With port 0 the system picks a free port, and
    // the port actually bound is what the callback sends.
    m_port = listening.get();
    if (m_port <= 0) {
        stop();
        throw std::runtime_error("test server: cannot listen on 127.0.0.1:" +
                                 (port > 0 ? std::to_string(port) : std::string("<any port>")));
    }
}

TestServer::~TestServer()
{
    stop();
}

void TestServer::stop()
{
    // Under m_stopMutex, so a test's own stop() and the destructor's cannot race. A second call
    // finds the listener already joined and the connection list empty.
    std::lock_guard<std::mutex> lock(m_stopMutex);
    m_stopping = true;
    if (m_listener.joinable())
        m_listener.join();
    // No connection is accepted any more: each one ends within PollMs or a producer's step.
    reapConnections(true);
}

// Sleeps in steps of at most 10 ms. Returns true once ms have passed, and false as soon as the
// server is stopping, so a producer that pauses never holds up stop().
bool TestServer::pause(int ms) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_stopping) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return true;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(10)));
    }
    return false;
}

void TestServer::listen(int port, std::function<void(int)> listening)
{
    // Made on this thread, so the listening socket belongs to the thread that polls it.
    Listener server([this](qintptr descriptor) { accept(descriptor); });
    if (!server.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
        listening(-1);
        return;
    }
    listening(server.serverPort());
    while (!m_stopping) {
        server.waitForNewConnection(PollMs);
        // Finished connection threads are joined here at each poll, so they do not pile up while
        // the server runs.
        reapConnections(false);
    }
    server.close();
}

void TestServer::accept(long long descriptor)
{
    auto connection = std::make_unique<Connection>();
    Connection *c = connection.get();
    // The thread is started under the lock, so reapConnections never sees the entry before its
    // thread is assigned. The raw pointer c stays valid because the unique_ptr in the list keeps
    // the Connection alive until its thread is joined.
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    c->thread = std::thread([this, c, descriptor] {
        serveConnection(descriptor);
        c->done = true;
    });
    m_connections.push_back(std::move(connection));
}

void TestServer::reapConnections(bool all)
{
    // Threads are joined only after the lock is released, so accept() on the listener thread never
    // waits behind a join.
    std::list<std::unique_ptr<Connection>> ended;
    {
        std::lock_guard<std::mutex> lock(m_connectionsMutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            // next is taken before the splice, because the splice moves it into ended and
            // advancing it would then walk ended.
            auto next = std::next(it);
            if (all || (*it)->done)
                ended.splice(ended.end(), m_connections, it);
            it = next;
        }
    }
    for (auto &connection : ended)
        connection->thread.join();
}

void TestServer::serveConnection(long long descriptor)
{
    // A QSslSocket for Tls, which is what the static_casts in startTls and flush rely on.
    const std::unique_ptr<QTcpSocket> owned = m_transport == Transport::Tls
                                                  ? std::make_unique<QSslSocket>()
                                                  : std::make_unique<QTcpSocket>();
    QTcpSocket &socket = *owned;
    if (!socket.setSocketDescriptor(static_cast<qintptr>(descriptor)))
        return;
    if (m_transport == Transport::Tls && !startTls(socket))
        return;
    // Waits for more bytes of a request; false when the client has gone or the server stops.
    auto waitForData = [this, &socket] {
        // Only new bytes count: a wake-up with nothing more to read keeps waiting. The last check
        // catches bytes that arrived together with the close.
        const qint64 before = socket.bytesAvailable();
        while (!m_stopping && socket.state() == QAbstractSocket::ConnectedState) {
            socket.waitForReadyRead(PollMs);
            if (socket.bytesAvailable() > before)
                return true;
        }
        return socket.bytesAvailable() > before;
    };
    // Each refusal is followed by a return, so the Connection: close it announces holds.
    auto refuse = [this, &socket](int status) {
        const std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
                                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        socket.write(head.data(), static_cast<qint64>(head.size()));
        flush(socket);
    };

    // Over TLS the request may have come with the end of the handshake, read already.
    QByteArray buffer = socket.readAll();
    bool open = true;
    while (open && !m_stopping) {
        qsizetype end;
        // The buffer may already hold a following request, or part of one; what is left after this
        // request stays for the next turn.
        while ((end = buffer.indexOf("\r\n\r\n")) < 0) {
            // The size is checked before each wait, so at most one read beyond 64 KiB arrives
            // before the 431.
            if (buffer.size() > MaxHeadBytes) {
                refuse(431);
                return;
            }
            if (!waitForData())
                return;
            buffer += socket.readAll();
        }
        Request request;
        bool http11 = true;
        if (!parseHead(buffer.left(end), request, http11)) {
            refuse(400);
            return;
        }
        // end + 4 drops the head together with its blank line.
        buffer.remove(0, end + 4);
        // A request body (Qt's GETs have none) is read and dropped; a chunked one is refused.
        if (!request.header("transfer-encoding").empty()) {
            refuse(400);
            return;
        }
        bool lengthOk = true;
        // An empty value converts with lengthOk false, which is why the check below applies only
        // when the field is present; no field means a body of 0.
        const long long bodyLength =
            QByteArray::fromStdString(request.header("content-length")).toLongLong(&lengthOk);
        if (!request.header("content-length").empty() &&
            (!lengthOk || bodyLength < 0 || bodyLength > MaxHeadBytes)) {
            refuse(400);
            return;
        }
        // For example, with Content-Length 10 and 4 body bytes buffered, this waits for 6 more,
        // then drops all 10.
        while (buffer.size() < bodyLength) {
            if (!waitForData())
                return;
            buffer += socket.readAll();
        }
        buffer.remove(0, static_cast<qsizetype>(bodyLength));

        const std::string connection = lowerCase(request.header("connection"));
        // HTTP/1.1 stays open unless "close" appears in Connection; HTTP/1.0 closes unless
        // "keep-alive" does.
        const bool keepAlive = http11 ? connection.find("close") == std::string::npos
                                      : connection.find("keep-alive") != std::string::npos;
        open = answer(socket, request, keepAlive);
    }
    // A graceful close only when everything was written; otherwise abort() drops what is still
    // unsent.
    if (socket.state() == QAbstractSocket::ConnectedState && socket.bytesToWrite() == 0)
        socket.disconnectFromHost();
    else
        socket.abort();
}

// Returns whether the connection may carry another request.
bool TestServer::answer(QTcpSocket &socket, const Request &request, bool keepAlive)
{
    Response response;
    // Only GET reaches dispatch(), so other methods are neither counted in hits nor recorded.
    if (request.method != "GET") {
        response.status = 405;
        response.setHeader("Allow", "GET");
        keepAlive = false;
    } else if (Handler handler = dispatch(request)) {
        handler(request, response);
    } else {
        response.status = 404;
        response.setContent("<html><body>not found</body></html>", "text/html");
    }

    const bool streamed = static_cast<bool>(response.produce);
    // 1xx, 204 and 304 get no Content-Length and no body.
    const bool noBody =
        response.status / 100 == 1 || response.status == 204 || response.status == 304;
    // Closed after this answer: as the client asks, or the handler says, or as the body's end
    // is told.
    bool close = !keepAlive || (streamed && response.framing == Framing::Close);
    std::set<std::string> named;
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       reasonPhrase(response.status) + "\r\n";
    for (const auto &field : response.headers) {
        const std::string name = lowerCase(field.first);
        named.insert(name);
        // A handler's own Connection: close also ends the connection after this answer, as the
        // Resource handler uses.
        if (name == "connection" && lowerCase(field.second) == "close")
            close = true;
        head += field.first + ": " + field.second + "\r\n";
    }
    // named holds the handler's own field names lowercased, so a field the handler set is never
    // added a second time.
    if (!response.contentType.empty() && !named.count("content-type"))
        head += "Content-Type: " + response.contentType + "\r\n";
    if (!streamed && !noBody && !named.count("content-length"))
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    if (streamed && response.framing == Framing::Length && !named.count("content-length"))
        head += "Content-Length: " + std::to_string(response.length) + "\r\n";
    if (streamed && response.framing == Framing::Chunked && !named.count("transfer-encoding"))
        head += "Transfer-Encoding: chunked\r\n";
    if (close && !named.count("connection"))
        head += "Connection: close\r\n";
    head += "\r\n";
    // The head is flushed before the log runs, so a log call means the head reached the socket.
    socket.write(head.data(), static_cast<qint64>(head.size()));
    if (!flush(socket))
        return false;
    {
        // Copied under m_mutex and called outside it, since a callback that calls hits() or
        // bytesSent() would otherwise lock a mutex its own thread already holds.
        std::function<void(const Request &, int)> log;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            log = m_log;
        }
        if (log)
            log(request, response.status);
    }
    if (noBody)
        return !close;

    if (!streamed) {
        socket.write(response.body.data(), static_cast<qint64>(response.body.size()));
        // Counts body bytes only, never the head.
        countSent(request.path, response.body.size());
        return flush(socket) && !close;
    }

    const Framing framing = response.framing;
    long long offset = 0;
    std::string piece;
    // Under Length the loop stops at length; under Chunked and Close it runs until the producer
    // gives an empty piece or returns false.
    while (framing != Framing::Length || offset < response.length) {
        if (m_stopping)
            return false;
        piece.clear();
        // offset is the number of body bytes already sent in this answer.
        if (!response.produce(offset, piece))
            return false; // broken off: the connection is closed
        if (piece.empty()) {
            if (framing == Framing::Length)
                return false; // shorter than announced
            break;
        }
        // For example, with length 100, offset 90 and a piece of 65536 bytes, only 10 bytes are
        // sent.
        if (framing == Framing::Length &&
            static_cast<long long>(piece.size()) > response.length - offset)
            piece.resize(static_cast<std::size_t>(response.length - offset));
        offset += static_cast<long long>(piece.size());
        if (framing == Framing::Chunked) {
            char line[32];
            // The chunk size line is in hex: 65536 bytes give "10000".
            std::snprintf(line, sizeof line, "%zx\r\n", piece.size());
            socket.write(line);
        }
        socket.write(piece.data(), static_cast<qint64>(piece.size()));
        if (framing == Framing::Chunked)
            socket.write("\r\n");
        countSent(request.path, piece.size());
        if (!flush(socket))
            return false;
    }
    if (framing == Framing::Chunked) {
        // The last chunk, of size zero, with an empty trailer.
        socket.write("0\r\n\r\n");
        if (!flush(socket))
            return false;
    }
    return !close;
}

bool TestServer::flush(QTcpSocket &socket) const
{
    // Over TLS, bytes once encrypted wait apart from those not yet encrypted.
    auto *tls = m_transport == Transport::Tls ? static_cast<QSslSocket *>(&socket) : nullptr;
    // Under TLS, bytes already encrypted wait in a buffer apart from those not yet encrypted, so
    // both are summed.
    auto waiting = [&socket, tls] {
        return socket.bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
    };
    while (waiting() > 0) {
        if (m_stopping || socket.state() != QAbstractSocket::ConnectedState)
            return false;
        // Each wait lasts at most PollMs, so stopping or a lost peer is noticed within that time.
        socket.waitForBytesWritten(PollMs);
    }
    return socket.state() == QAbstractSocket::ConnectedState;
}

// The server's side of the handshake; false when the client gave up or the server stops.
bool TestServer::startTls(QTcpSocket &socket) const
{
    auto &tls = static_cast<QSslSocket &>(socket);
    tls.setLocalCertificate(tlsIdentity().certificate);
    tls.setPrivateKey(tlsIdentity().key);
    // The server asks no certificate of the client.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.startServerEncryption();
    while (!m_stopping && !tls.isEncrypted() && tls.state() == QAbstractSocket::ConnectedState)
        tls.waitForEncrypted(PollMs);
    if (tls.isEncrypted())
        return true;
    tls.abort();
    return false;
}

TestServer::Handler TestServer::dispatch(const Request &request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Every GET is counted and its headers recorded under the decoded path before the lookup, 404s
    // included. The handler is returned as a copy, so it runs without the lock.
    ++m_hits[request.path];
    m_requests[request.path].push_back(request.headers);
    auto it = m_routes.find(request.path);
    return it == m_routes.end() ? Handler() : it->second;
}

QString TestServer::url(const std::string &path) const
{
    const QString scheme =
        m_transport == Transport::Tls ? QStringLiteral("https") : QStringLiteral("http");
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(m_port) +
           QString::fromStdString(path);
}

void TestServer::serve(const std::string &path, std::string body, std::string contentType,
                       int status)
{
    // body and type are captured once; each request copies them into its own Response.
    route(path, [body = std::move(body), contentType = std::move(contentType),
                 status](const Request &, Response &res) {
        res.status = status;
        res.setContent(body, contentType);
    });
}

void TestServer::route(const std::string &path, Handler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A later call for the same path replaces the handler for requests dispatched after it.
    m_routes[path] = std::move(handler);
}

void TestServer::redirect(const std::string &path, const std::string &location, int status)
{
    route(path, [location, status](const Request &, Response &res) {
        res.status = status;
        res.setHeader("Location", location);
    });
}

void TestServer::onAnswer(std::function<void(const Request &, int)> log)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces any earlier callback; an empty function turns logging off.
    m_log = std::move(log);
}

void TestServer::serve(const std::string &path, Stream stream)
{
    route(path, [this, stream](const Request &req, Response &res) {
        const long long size = static_cast<long long>(stream.body.size());
        if (stream.answerEndRange && !stream.endless && rangeStart(req.header("Range")) == size) {
            res.status = 416;
            res.setHeader("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        // Pieces of 'x' until the server stops: with a declared length answer() ends at that
        // length, otherwise the chunked body never ends by itself.
        if (stream.endless) {
            const std::size_t piece = stream.pieceSize > 0 ? stream.pieceSize : 65536;
            Producer more = [this, piece](long long, std::string &out) {
                if (m_stopping)
                    return false;
                out.assign(piece, 'x');
                return true;
            };
            if (stream.declaredLength >= 0)
                res.setStream(stream.declaredLength, stream.contentType, more);
            else
                res.setStream(Framing::Chunked, stream.contentType, more);
            return;
        }
        // The first call produces the whole framed body. With a 10-byte body, pieceSize 4 and
        // cutInChunk 6: "4\r\n" and 4 bytes and "\r\n", then "4\r\n" followed by only 2 bytes. The
        // next call, at offset > 0, returns false and the connection closes.
        if (stream.cutInChunk >= 0) {
            // The framing is ours, sent as it is; the connection is closed after it.
            res.setHeader("Transfer-Encoding", "chunked");
            res.setStream(Framing::Close, stream.contentType,
                          [stream](long long offset, std::string &framed) {
                              if (offset > 0)
                                  return false;
                              const std::size_t cut = static_cast<std::size_t>(stream.cutInChunk);
                              const std::size_t piece =
                                  stream.pieceSize > 0 ? stream.pieceSize : stream.body.size();
                              for (std::size_t at = 0; at < stream.body.size() && at <= cut;
                                   at += piece) {
                                  const std::size_t n = std::min(piece, stream.body.size() - at);
                                  char line[32];
                                  std::snprintf(line, sizeof line, "%zx\r\n", n);
                                  framed += line;
                                  if (at + n > cut) {
                                      framed.append(stream.body, at, cut - at);
                                      break;
                                  }
                                  framed.append(stream.body, at, n);
                                  framed += "\r\n";
                              }
                              return true;
                          });
            return;
        }
        // The body from offset on, piece by piece.
        Producer send = [this, stream, size](long long offset, std::string &out) {
            if (offset < size) {
                // Each piece after the first waits pauseMs; a pause broken by stop() ends the
                // body.
                if (offset > 0 && stream.pauseMs > 0 && !pause(stream.pauseMs))
                    return false;
                std::size_t n = static_cast<std::size_t>(size - offset);
                if (stream.pieceSize > 0)
                    n = std::min(n, stream.pieceSize);
                out.assign(stream.body, static_cast<std::size_t>(offset), n);
                return true;
            }
            if (stream.stallAfterBody) {
                // Hold the connection open, sending nothing, until the test is over.
                while (pause(PollMs)) {
                }
                return false;
            }
            // A body shorter than announced is cut off in any case.
            return stream.declaredLength < 0;
        };
        if (stream.declaredLength >= 0)
            res.setStream(stream.declaredLength, stream.contentType, send);
        else
            res.setStream(stream.chunked ? Framing::Chunked : Framing::Close, stream.contentType,
                          send);
    });
}

// Sums the counts of all paths under one lock.
int TestServer::totalHits() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int total = 0;
    for (const auto &entry : m_hits)
        total += entry.second;
    return total;
}

int TestServer::deadPort()
{
    // Bound and released again: nothing listens there until some other program binds it,
    // which is unlikely within a test.
    QTcpServer probe;
    // Port 0 lets the system choose a free port.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("test server: cannot bind a port on 127.0.0.1");
    const int port = probe.serverPort();
    probe.close();
    return port;
}

int TestServer::hits(const std::string &path) const
{
    // Paths are matched as decoded by parseHead; a path never asked for gives 0.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_hits.find(path);
    return it == m_hits.end() ? 0 : it->second;
}

void TestServer::serve(const std::string &path, Resource resource)
{
    // Shared by every request to this path, on any connection thread, hence its own mutex. cuts
    // counts the cuts made so far and picks the current etag and date; cutDone holds the start
    // offsets already cut once.
    struct Plan
    {
        std::mutex mutex;
        std::set<long long> cutDone; // starts whose first answer has been cut
        std::size_t cuts = 0;
    };
    auto plan = std::make_shared<Plan>();
    route(path, [this, resource, plan](const Request &req, Response &res) {
        const long long size = static_cast<long long>(resource.body.size());
        std::string etag;
        std::string modified;
        {
            std::lock_guard<std::mutex> lock(plan->mutex);
            // With etags {"a", "b"}: "a" until the first cut, then "b" for that request and all
            // later ones.
            etag = forRequest(resource.etags, plan->cuts, std::string());
            modified = forRequest(resource.lastModified, plan->cuts, std::string());
        }

        long long from = 0;
        const long long asked = rangeStart(req.header("Range"));
        // With honourRange, a range that starts exactly at the size gets 416. With refuseRanges,
        // any "bytes=<n>-" does.
        if ((resource.honourRange && asked == size) || (resource.refuseRanges && asked >= 0)) {
            // Nothing after the last byte: how a client of a body without a length learns
            // that it has all of it.
            res.status = 416;
            res.setHeader("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        if (resource.honourRange && asked >= 0 && asked < size) {
            const std::string ifRange = req.header("If-Range");
            // No If-Range, or one equal to the current etag or date, gives the range; anything
            // else gives the whole body with 200 from byte 0. ignoreIfRange gives the range
            // whatever If-Range says.
            if (ifRange.empty() || ifRange == etag || ifRange == modified || resource.ignoreIfRange)
                from = asked;
        }
        if (from > 0) {
            res.status = 206;
            // The reported first byte is shifted, the body is not: from 100 with shift 5 and size
            // 1000 gives "bytes 105-999/1000" while the body still starts at byte 100.
            res.setHeader("Content-Range",
                          "bytes " + std::to_string(from + resource.contentRangeShift) + "-" +
                              std::to_string(size - 1) + "/" + std::to_string(size));
        } else {
            res.status = 200;
        }
        // One request per connection, so that a cut ends nothing but its own answer.
        res.setHeader("Connection", "close");
        if (resource.acceptRanges)
            res.setHeader("Accept-Ranges", "bytes");
        if (!etag.empty())
            res.setHeader("ETag", etag);
        if (!modified.empty())
            res.setHeader("Last-Modified", modified);
        // Each field stands for fieldBytes (at least 16), with a value 16 shorter. headerBytes
        // 1000 with fieldBytes 100 gives 10 fields of 84 'p's.
        const std::size_t fieldBytes = std::max<std::size_t>(resource.headerFieldBytes, 16);
        for (std::size_t i = 0; i * fieldBytes < resource.headerBytes; ++i)
            res.headers.emplace_back("X-Padding-" + std::to_string(i),
                                     std::string(fieldBytes - 16, 'p'));

        long long end = size;
        {
            std::lock_guard<std::mutex> lock(plan->mutex);
            auto cut = resource.cuts.find(from);
            // A cut at this start offset applies once per offset, or on every request with
            // cutAlways. end is kept between from and size: size 1000, from 0, cut 400 gives 400,
            // and cut 2000 gives 1000.
            if (cut != resource.cuts.end() &&
                (resource.cutAlways || plan->cutDone.insert(from).second)) {
                end = std::max(from, std::min(cut->second, size));
                ++plan->cuts;
            }
        }
        // The body from `from` on, up to the cut; false there ends the answer and closes the
        // connection.
        Producer send = [this, resource, from, end, size](long long offset, std::string &out) {
            const long long at = from + offset;
            // Checked before the cut, so under Chunked or Close a cut at or beyond size ends the
            // body normally.
            if ((resource.chunked || resource.endsAtClose) && at >= size)
                return true; // all of it: the last chunk or the close follows
            // At the cut: with stallAtCut, wait silently until the server stops; false then closes
            // the connection mid-body.
            if (at >= end) {
                if (resource.stallAtCut) {
                    while (pause(PollMs)) {
                    }
                }
                return false;
            }
            // Pieces of at most 64 KiB, never past end.
            const std::size_t n = static_cast<std::size_t>(std::min<long long>(end - at, 65536));
            out.assign(resource.body, static_cast<std::size_t>(at), n);
            return true;
        };
        // Under Length framing the length is what remains: size 1000 from 400 gives 600.
        if (resource.chunked)
            res.setStream(Framing::Chunked, resource.contentType, send);
        else if (resource.endsAtClose)
            res.setStream(Framing::Close, resource.contentType, send);
        else
            res.setStream(size - from, resource.contentType, send);
    });
}

void TestServer::serveGenerated(const std::string &path, long long size, std::string contentType)
{
    route(path, [size, contentType](const Request &, Response &res) {
        res.setStream(size, contentType, [size](long long offset, std::string &out) {
            // 64 KiB pieces of 'x' until size bytes have been sent, the last one shorter.
            out.assign(static_cast<std::size_t>(std::min<long long>(size - offset, 65536)), 'x');
            return true;
        });
    });
}

std::vector<std::string> TestServer::requestHeader(const std::string &path,
                                                   const std::string &name) const
{
    // One value per recorded request to path, in order, empty where the field was absent; none
    // when the path was never asked for.
    const std::string key = lowerCase(name);
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> values;
    auto it = m_requests.find(path);
    if (it == m_requests.end())
        return values;
    for (const auto &headers : it->second) {
        auto found = headers.find(key);
        values.push_back(found == headers.end() ? std::string() : found->second);
    }
    return values;
}

long long TestServer::bytesSent(const std::string &path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_bytesSent.find(path);
    return it == m_bytesSent.end() ? 0 : it->second;
}

void TestServer::countSent(const std::string &path, std::size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Summed per decoded path over every answer and connection.
    m_bytesSent[path] += static_cast<long long>(bytes);
}
