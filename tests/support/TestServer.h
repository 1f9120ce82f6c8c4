#pragma once

#include <QString>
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

    // Number of GET requests received for path so far.
    int hits(const std::string &path) const;

    // Stops listening now (later requests are refused); the destructor does the rest.
    void stop();

private:
    void dispatch(const httplib::Request &req, httplib::Response &res);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::map<std::string, Handler> m_routes;
    std::map<std::string, int> m_hits;
};
