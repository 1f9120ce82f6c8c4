#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// An HTTP server on 127.0.0.1 that a test starts for itself. It listens on a free port from
// construction until destruction, on a thread of its own, and answers GET requests from a table
// of routes that the test may change at any time. A route is either a fixed body or a handler
// that can misbehave on purpose (stall, cut the body short, redirect, ...).
class TestServer
{
public:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

    TestServer();
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by path (which starts with '/').
    QString url(const std::string &path) const;

    // Answers GET path with status, body and Content-Type.
    void serve(const std::string &path, std::string body,
               std::string contentType = "application/octet-stream", int status = 200);
    // Answers GET path with whatever the handler does.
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

    // Number of GET requests received for path so far, and for all paths.
    int hits(const std::string &path) const;
    int totalHits() const;

    // A port on 127.0.0.1 that nothing listens on (connections to it are refused).
    static int deadPort();

    // Stops listening now (later requests are refused) and ends stalled responses; the
    // destructor does the rest.
    void stop();

private:
    void dispatch(const httplib::Request &req, httplib::Response &res);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::map<std::string, Handler> m_routes;
    std::map<std::string, int> m_hits;
    std::atomic<bool> m_stopping{false};
};
