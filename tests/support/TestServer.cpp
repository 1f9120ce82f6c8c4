#include "TestServer.h"

#include <QTcpServer>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <set>
#include <stdexcept>

TestServer::TestServer() : m_server(std::make_unique<httplib::Server>())
{
    m_server->Get(
        ".*", [this](const httplib::Request &req, httplib::Response &res) { dispatch(req, res); });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("test server: cannot bind a port on 127.0.0.1");
    httplib::Server *server = m_server.get();
    m_thread = std::thread([server] { server->listen_after_bind(); });
    // Requests that arrive early would simply wait in the socket's backlog, but stop() is
    // ignored until the thread has entered its accept loop: a server destroyed before then
    // would wait in join() for ever. So the constructor returns only once it is listening.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_server->is_running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // The thread may still start listening later and must not find its server gone:
            // it keeps the server (a leak, in a test that fails anyway).
            m_thread.detach();
            (void)m_server.release();
            throw std::runtime_error("test server: not listening after 10 s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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

namespace {
long long rangeStart(const std::string &range);
} // namespace

void TestServer::serve(const std::string &path, Stream stream)
{
    route(path, [this, path, stream](const httplib::Request &req, httplib::Response &res) {
        const long long size = static_cast<long long>(stream.body.size());
        if (stream.answerEndRange && !stream.endless &&
            rangeStart(req.get_header_value("Range")) == size) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        if (stream.endless) {
            const std::size_t piece = stream.pieceSize > 0 ? stream.pieceSize : 65536;
            auto more = [this, path, piece](std::size_t, httplib::DataSink &sink) {
                static const std::string bytes(1 << 20, 'x');
                if (m_stopping)
                    return false;
                const std::size_t n = std::min(piece, bytes.size());
                countSent(path, n);
                return sink.write(bytes.data(), n);
            };
            if (stream.declaredLength >= 0) {
                res.set_content_provider(
                    static_cast<std::size_t>(stream.declaredLength), stream.contentType.c_str(),
                    [more](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                        return more(offset, sink);
                    });
            } else {
                res.set_chunked_content_provider(stream.contentType.c_str(), more);
            }
            return;
        }
        if (stream.cutInChunk >= 0) {
            // The framing is ours: the library sends the bytes as they are and closes the
            // connection when the provider ends.
            res.set_header("Transfer-Encoding", "chunked");
            res.set_content_provider(
                stream.contentType.c_str(), [stream](std::size_t offset, httplib::DataSink &sink) {
                    if (offset > 0)
                        return false;
                    const std::size_t cut = static_cast<std::size_t>(stream.cutInChunk);
                    const std::size_t piece =
                        stream.pieceSize > 0 ? stream.pieceSize : stream.body.size();
                    std::string framed;
                    for (std::size_t at = 0; at < stream.body.size() && at <= cut; at += piece) {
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
                    sink.write(framed.data(), framed.size());
                    return true;
                });
            return;
        }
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
        std::map<std::string, std::string> headers;
        for (const auto &field : req.headers) {
            std::string name = field.first;
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            headers.emplace(name, field.second);
        }
        m_requests[req.path].push_back(std::move(headers));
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

namespace {

// The entry for request n of a per-request list; the last entry stands for all later ones.
template <typename T> T forRequest(const std::vector<T> &list, std::size_t n, T fallback)
{
    if (list.empty())
        return fallback;
    return list[std::min(n, list.size() - 1)];
}

// The first byte of "bytes=<first>-", or -1 for any other Range (or none).
long long rangeStart(const std::string &range)
{
    const std::string prefix = "bytes=";
    if (range.compare(0, prefix.size(), prefix) != 0 || range.empty() || range.back() != '-')
        return -1;
    const std::string digits = range.substr(prefix.size(), range.size() - prefix.size() - 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoll(digits);
}

} // namespace

void TestServer::serve(const std::string &path, Resource resource)
{
    struct Plan
    {
        std::mutex mutex;
        std::set<long long> cutDone; // starts whose first answer has been cut
        std::size_t cuts = 0;
    };
    auto plan = std::make_shared<Plan>();
    route(path, [this, path, resource, plan](const httplib::Request &req, httplib::Response &res) {
        // Ranges are this handler's to answer (or to ignore), not the library's.
        const_cast<httplib::Request &>(req).ranges.clear();
        const long long size = static_cast<long long>(resource.body.size());
        std::string etag;
        std::string modified;
        {
            std::lock_guard<std::mutex> lock(plan->mutex);
            etag = forRequest(resource.etags, plan->cuts, std::string());
            modified = forRequest(resource.lastModified, plan->cuts, std::string());
        }

        long long from = 0;
        const long long asked = rangeStart(req.get_header_value("Range"));
        if ((resource.honourRange && asked == size) || (resource.refuseRanges && asked >= 0)) {
            // Nothing after the last byte: how a client of a body without a length learns
            // that it has all of it.
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        if (resource.honourRange && asked >= 0 && asked < size) {
            const std::string ifRange = req.get_header_value("If-Range");
            if (ifRange.empty() || ifRange == etag || ifRange == modified || resource.ignoreIfRange)
                from = asked;
        }
        if (from > 0) {
            res.status = 206;
            res.set_header("Content-Range",
                           "bytes " + std::to_string(from + resource.contentRangeShift) + "-" +
                               std::to_string(size - 1) + "/" + std::to_string(size));
        } else {
            res.status = 200;
        }
        // One request per connection, so that a cut ends nothing but its own answer.
        res.set_header("Connection", "close");
        if (resource.acceptRanges)
            res.set_header("Accept-Ranges", "bytes");
        if (!etag.empty())
            res.set_header("ETag", etag);
        if (!modified.empty())
            res.set_header("Last-Modified", modified);
        const std::size_t fieldBytes = std::max<std::size_t>(resource.headerFieldBytes, 16);
        for (std::size_t i = 0; i * fieldBytes < resource.headerBytes; ++i)
            res.set_header("X-Padding-" + std::to_string(i), std::string(fieldBytes - 16, 'p'));

        long long end = size;
        {
            std::lock_guard<std::mutex> lock(plan->mutex);
            auto cut = resource.cuts.find(from);
            if (cut != resource.cuts.end() &&
                (resource.cutAlways || plan->cutDone.insert(from).second)) {
                end = std::max(from, std::min(cut->second, size));
                ++plan->cuts;
            }
        }
        // Sends the body from `from` on, up to the cut; false ends the answer and closes the
        // connection.
        auto send = [this, path, resource, from, end](std::size_t offset, httplib::DataSink &sink) {
            const long long at = from + static_cast<long long>(offset);
            if (at >= end) {
                while (resource.stallAtCut && !m_stopping)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return false;
            }
            const std::size_t n = static_cast<std::size_t>(std::min<long long>(end - at, 65536));
            countSent(path, n);
            return sink.write(resource.body.data() + at, n);
        };
        if (resource.chunked) {
            res.set_chunked_content_provider(
                resource.contentType.c_str(),
                [send, end, size, from](std::size_t offset, httplib::DataSink &sink) {
                    if (from + static_cast<long long>(offset) >= size) {
                        sink.done();
                        return true;
                    }
                    return send(offset, sink);
                });
        } else {
            res.set_content_provider(
                static_cast<std::size_t>(size - from), resource.contentType.c_str(),
                [send](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                    return send(offset, sink);
                });
        }
    });
}

void TestServer::serveGenerated(const std::string &path, long long size, std::string contentType)
{
    route(path, [this, path, size, contentType](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(
            static_cast<std::size_t>(size), contentType.c_str(),
            [this, path, size](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                static const std::string piece(65536, 'x');
                const std::size_t n = static_cast<std::size_t>(
                    std::min<long long>(size - static_cast<long long>(offset), 65536));
                countSent(path, n);
                return sink.write(piece.data(), n);
            });
    });
}

std::vector<std::string> TestServer::requestHeader(const std::string &path,
                                                   const std::string &name) const
{
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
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
    m_bytesSent[path] += static_cast<long long>(bytes);
}
