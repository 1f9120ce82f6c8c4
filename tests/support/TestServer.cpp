#include "TestServer.h"

#include <QTcpServer>
#include <algorithm>
#include <chrono>
#include <httplib.h>
#include <stdexcept>

TestServer::TestServer() : m_server(std::make_unique<httplib::Server>())
{
    m_server->Get(
        ".*", [this](const httplib::Request &req, httplib::Response &res) { dispatch(req, res); });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("test server: cannot bind a port on 127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Requests may arrive before the thread has entered its accept loop: the listening socket
    // already exists, so they simply wait in its backlog.
}

TestServer::~TestServer()
{
    stop();
    if (m_thread.joinable())
        m_thread.join();
}

void TestServer::stop()
{
    m_stopping = true;
    m_server->stop();
}

QString TestServer::url(const std::string &path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port) + QString::fromStdString(path);
}

void TestServer::serve(const std::string &path, std::string body, std::string contentType,
                       int status)
{
    route(path, [body = std::move(body), contentType = std::move(contentType),
                 status](const httplib::Request &, httplib::Response &res) {
        res.status = status;
        res.set_content(body, contentType.c_str());
    });
}

void TestServer::route(const std::string &path, Handler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[path] = std::move(handler);
}

void TestServer::redirect(const std::string &path, const std::string &location, int status)
{
    route(path, [location, status](const httplib::Request &, httplib::Response &res) {
        res.set_redirect(location, status);
    });
}

void TestServer::serve(const std::string &path, Stream stream)
{
    route(path, [this, stream](const httplib::Request &, httplib::Response &res) {
        // Sends the body from offset on, piece by piece; false ends the response (the
        // connection is then closed).
        auto send = [this, stream](std::size_t offset, httplib::DataSink &sink) {
            if (offset < stream.body.size()) {
                if (offset > 0 && stream.pauseMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(stream.pauseMs));
                std::size_t n = stream.body.size() - offset;
                if (stream.pieceSize > 0)
                    n = std::min(n, stream.pieceSize);
                return sink.write(stream.body.data() + offset, n);
            }
            if (stream.stallAfterBody) {
                // Hold the connection open, sending nothing, until the test is over.
                while (!m_stopping)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return false;
            }
            // A body shorter than announced is cut off in any case.
            if (stream.declaredLength >= 0)
                return false;
            sink.done();
            return true;
        };
        if (stream.declaredLength >= 0) {
            res.set_content_provider(
                static_cast<std::size_t>(stream.declaredLength), stream.contentType.c_str(),
                [send](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                    return send(offset, sink);
                });
        } else if (stream.chunked) {
            res.set_chunked_content_provider(stream.contentType.c_str(), send);
        } else {
            res.set_content_provider(stream.contentType.c_str(), send);
        }
    });
}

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
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("test server: cannot bind a port on 127.0.0.1");
    const int port = probe.serverPort();
    probe.close();
    return port;
}

int TestServer::hits(const std::string &path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_hits.find(path);
    return it == m_hits.end() ? 0 : it->second;
}

void TestServer::dispatch(const httplib::Request &req, httplib::Response &res)
{
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_hits[req.path];
        auto it = m_routes.find(req.path);
        if (it != m_routes.end())
            handler = it->second;
    }
    if (handler) {
        handler(req, res);
    } else {
        res.status = 404;
        res.set_content("<html><body>not found</body></html>", "text/html");
    }
}
