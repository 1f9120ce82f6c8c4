#include "TestServer.h"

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
