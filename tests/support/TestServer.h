#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class QTcpSocket;

// An HTTP server on 127.0.0.1 that a test starts for itself. It listens on a free port from
// construction until destruction, on a thread of its own (and a thread per connection), and
// answers GET requests from a table of routes that the test may change at any time. A route is
// either a fixed body or a handler that can misbehave on purpose (stall, cut the body short,
// redirect, ...). Built on Qt Core and Network alone, so that it runs wherever the program does.
// Qt's network access manager is its client: it speaks enough HTTP/1.1 for that (keep-alive,
// Content-Length, chunked bodies), not more.
class TestServer
{
public:
    // One request, as a handler sees it.
    struct Request
    {
        std::string method;
        // Percent-decoded, without the query.
        std::string path;
        // What follows '?' in the request target, as sent.
        std::string query;
        // Header fields by lower-case name; a repeated field's values joined by ", ".
        std::map<std::string, std::string> headers;

        // The value of a header field, whatever the case of name; empty when absent.
        std::string header(const std::string &name) const;
    };

    // How the end of a streamed body is told.
    enum class Framing
    {
        Length,  // Content-Length; a body that stops short of it closes the connection
        Chunked, // Transfer-Encoding: chunked, ended by the last chunk
        Close    // nothing announced: the body ends when the server closes the connection
    };
    // Appends the next piece of a streamed body to piece (empty on entry); offset is the count
    // of body bytes made before. Returns false to break the answer off (the connection is
    // closed); true with nothing appended ends the body. It runs on the connection's thread
    // and may sleep, but should return within a few milliseconds once the server is stopping
    // (see pause()).
    using Producer = std::function<bool(long long offset, std::string &piece)>;

    // The answer a handler fills in. Content-Length, Transfer-Encoding and Connection are the
    // server's to add, unless the handler sets them itself.
    struct Response
    {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string contentType;
        std::string body;
        // Set: the body is made piece by piece, framed as said (length for Framing::Length).
        Producer produce;
        Framing framing = Framing::Length;
        long long length = 0;

        // Replaces the field of that name (any case), or adds it.
        void setHeader(const std::string &name, const std::string &value);
        void setContent(std::string content, std::string type);
        // A body of length bytes, announced with Content-Length, made by produce.
        void setStream(long long length, std::string type, Producer produce);
        // A body of unknown length made by produce: chunked, or ended by closing the connection.
        void setStream(Framing framing, std::string type, Producer produce);
    };
    using Handler = std::function<void(const Request &, Response &)>;

    // What a connection speaks.
    enum class Transport
    {
        Plain, // HTTP: url() starts "http://"
        Tls    // HTTPS, with the certificate of tests/support/tls: url() starts "https://"
    };

    // Listens on a free port of 127.0.0.1. Returns once it listens; throws std::runtime_error
    // when it cannot within 10 s.
    TestServer() : TestServer(0) {}
    // The same on that port (0: a free one); throws when the port is taken.
    explicit TestServer(int port, Transport transport = Transport::Plain);
    // On a free port, speaking TLS when asked; throws as above, and when this Qt cannot speak
    // TLS (see tlsUnavailable()).
    explicit TestServer(Transport transport) : TestServer(0, transport) {}

    // Why a Transport::Tls server cannot be had here (this Qt has no TLS backend, or the test
    // certificate cannot be read); empty when it can.
    static QString tlsUnavailable();
    // The certificate authority's file (PEM) that signed the Tls server's certificate: a client
    // that trusts it, and nothing else, trusts that server.
    static QString certificateAuthorityFile();
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" (https for Transport::Tls) followed by path (which starts with
    // '/').
    QString url(const std::string &path) const;

    // Answers GET path with status, body and Content-Type.
    void serve(const std::string &path, std::string body,
               std::string contentType = "application/octet-stream", int status = 200);
    // Answers GET path with whatever the handler does. The handler runs on a connection's
    // thread, perhaps on several at once.
    void route(const std::string &path, Handler handler);

    // Answers GET path with a redirect to location (absolute or relative).
    void redirect(const std::string &path, const std::string &location, int status = 302);

    // A body sent piece by piece, possibly misbehaving.
    struct Stream
    {
        std::string body;
        std::string contentType = "application/octet-stream";
        // Content-Length to announce; when it is larger than the body, the server closes the
        // connection after the body (or stalls, below). -1: no length, see chunked.
        long long declaredLength = -1;
        // Without a declared length: chunked transfer encoding, or else a body that ends when
        // the server closes the connection.
        bool chunked = true;
        // Pieces of this size (0: all at once), with a pause before each piece but the first.
        std::size_t pieceSize = 0;
        int pauseMs = 0;
        // After the body, send nothing more (connection left open) until the server stops.
        bool stallAfterBody = false;
        // Chunked, framed by hand in pieces of pieceSize (the whole body if 0), and the
        // connection closed after this many bytes of the body, inside a chunk whose size line
        // promised more; the last chunk never comes. -1: not cut.
        long long cutInChunk = -1;
        // Pieces of pieceSize 'x' bytes (64 KiB if 0) for ever, until the server stops; body
        // is not used. Chunked, or with declaredLength.
        bool endless = false;
        // A request for the bytes from the end of the body on ("Range: bytes=<size>-") is
        // answered "416 Range Not Satisfiable" with "Content-Range: bytes */<size>", as a
        // server of a whole file does; false: the body whatever the Range.
        bool answerEndRange = true;

        // `sent` bytes of a body announced as `declared` bytes long, then silence: a download
        // that is running and will not end by itself.
        static Stream stalling(std::size_t sent, long long declared)
        {
            Stream s;
            s.body = std::string(sent, 'x');
            s.declaredLength = declared;
            s.stallAfterBody = true;
            return s;
        }
    };
    void serve(const std::string &path, Stream stream);

    // A file that can be fetched in parts, from a server that misbehaves about it on purpose.
    // The plan is keyed by where an answer starts rather than by request number: Qt sometimes
    // repeats a request by itself when a connection drops, and such a repeat must not change
    // what the client's own next request gets.
    struct Resource
    {
        std::string body;
        std::string contentType = "application/octet-stream";
        // "Accept-Ranges: bytes" in every answer.
        bool acceptRanges = true;
        // A Range request whose If-Range (if any) matches the current validator is answered
        // 206 with the rest of the body; otherwise, and always when false, 200 with all of it.
        // One from the end of the body on is answered 416 with "Content-Range: bytes */size".
        bool honourRange = true;
        // With honourRange: answer 206 with the rest whatever the If-Range says (a server or
        // proxy that ignores it), and with the current validator.
        bool ignoreIfRange = false;
        // Answer every Range request "416 Range Not Satisfiable" (bytes */size).
        bool refuseRanges = false;
        // Chunked transfer encoding instead of a Content-Length.
        bool chunked = false;
        // No length at all: the body ends when the server closes the connection.
        bool endsAtClose = false;
        // ETag and Last-Modified, entry n after n cuts (the last entry stands for all later
        // ones); an empty string leaves the header out. A change is a file that changed on the
        // server.
        std::vector<std::string> etags{"\"v1\""};
        std::vector<std::string> lastModified;
        // An answer that starts at byte `from` of the body is cut off at byte cuts[from] (the
        // connection is closed there): the first such answer only, or every one when
        // cutAlways. A cut at or before `from` sends no body byte at all.
        std::map<long long, long long> cuts;
        bool cutAlways = false;
        // At a cut, hold the connection open and silent (until the server stops) instead of
        // closing it.
        bool stallAtCut = false;
        // Added to the first byte named by the Content-Range of a 206 (not to what is sent):
        // an answer that does not fit the request.
        long long contentRangeShift = 0;
        // Extra header fields, in all about this many bytes, in every answer.
        std::size_t headerBytes = 0;
        // Per header field of the padding; Qt refuses more than 100 fields or 100 KiB in one.
        std::size_t headerFieldBytes = 1000;
    };
    void serve(const std::string &path, Resource resource);

    // A body of `size` bytes of 'x' made up piece by piece as it is sent, so that a test can
    // offer a huge page without holding it in memory. Content-Length is announced.
    void serveGenerated(const std::string &path, long long size,
                        std::string contentType = "text/html");

    // The value of a request header (empty when absent) for each GET of path so far, in order.
    std::vector<std::string> requestHeader(const std::string &path, const std::string &name) const;
    // Body bytes sent for path so far, over all its requests.
    long long bytesSent(const std::string &path) const;

    // Number of GET requests received for path so far, and for all paths.
    int hits(const std::string &path) const;
    int totalHits() const;

    // Called on a connection's thread once the head of each answer is sent (the demo's log).
    void onAnswer(std::function<void(const Request &, int status)> log);

    // A port on 127.0.0.1 that nothing listens on (connections to it are refused).
    static int deadPort();

    // Stops listening now (later connections are refused) and ends every connection, stalled
    // and endless answers included; returns once all of that is done. The destructor calls it.
    void stop();
    bool isStopping() const { return m_stopping; }
    // Sleeps for ms unless the server is stopping, in small steps so that stop() is not held
    // up; false when it is stopping. For handlers that pace or hold their answers.
    bool pause(int ms) const;

private:
    struct Connection
    {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void listen(int port, std::function<void(int)> listening);
    void accept(long long descriptor);
    void reapConnections(bool all);
    void serveConnection(long long descriptor);
    bool answer(QTcpSocket &socket, const Request &request, bool keepAlive);
    Handler dispatch(const Request &request);
    void countSent(const std::string &path, std::size_t bytes);
    bool flush(QTcpSocket &socket) const;
    bool startTls(QTcpSocket &socket) const;

    int m_port = 0;
    const Transport m_transport;
    std::thread m_listener;
    std::atomic<bool> m_stopping{false};
    std::mutex m_stopMutex; // one stop() at a time
    std::mutex m_connectionsMutex;
    std::list<std::unique_ptr<Connection>> m_connections;

    mutable std::mutex m_mutex;
    std::map<std::string, Handler> m_routes;
    std::map<std::string, int> m_hits;
    // Per path, the headers of each request, names in lower case.
    std::map<std::string, std::vector<std::map<std::string, std::string>>> m_requests;
    std::map<std::string, long long> m_bytesSent;
    std::function<void(const Request &, int)> m_log;
};
