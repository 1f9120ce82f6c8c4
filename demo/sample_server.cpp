// The demo's stand-in for the maker's and the vendor's servers: serves the sample update page
// and home page from site/ and two packages, paced so that progress and cancel can be watched,
// with a fixed time so that a second fetch finds them current. The packages are the files
// Xav2009.exe and Xfw2009.exe of the packages folder when one is given (scripts/demo signs
// them), otherwise made-up bytes. Listens on 127.0.0.1 only, with the loopback server the tests
// use.
// Usage: sample_server <site folder> <port> [<packages folder>]
#include "TestServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void stopOnSignal(int)
{
    g_stop = 1;
}

std::string contentType(const QString &suffix)
{
    const QString s = suffix.toLower();
    if (s == QLatin1String("htm") || s == QLatin1String("html"))
        return "text/html";
    if (s == QLatin1String("css"))
        return "text/css";
    if (s == QLatin1String("png"))
        return "image/png";
    if (s == QLatin1String("gif"))
        return "image/gif";
    if (s == QLatin1String("jpg") || s == QLatin1String("jpeg"))
        return "image/jpeg";
    return "application/octet-stream";
}

// Every file below folder at its path there, and index.html at the folder's own path too.
void serveSite(TestServer &server, const QString &folder)
{
    const QDir root(QFileInfo(folder).absoluteFilePath());
    QDirIterator files(root.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const std::string body = in.readAll().toStdString();
        const std::string type = contentType(QFileInfo(file).suffix());
        const std::string path = "/" + root.relativeFilePath(file).toStdString();
        server.serve(path, body, type);
        const std::string index = "index.html";
        if (path.size() >= index.size() &&
            path.compare(path.size() - index.size(), index.size(), index) == 0)
            server.serve(path.substr(0, path.size() - index.size()), body, type);
    }
}

// The time the sample packages were last changed, as a plain file server sends it.
const char PackageTime[] = "Sun, 13 Dec 2009 08:00:00 GMT";

// A package, sent in 64 KiB pieces at about `bytesPerSecond`, with its time (Last-Modified). A
// request that names that very time (If-Modified-Since, as the command line's second --get sends
// it) is answered 304 Not Modified, as nginx does by default.
void servePackage(TestServer &server, const std::string &path,
                  std::shared_ptr<const std::string> bytes, long long bytesPerSecond)
{
    server.route(path, [&server, bytes, bytesPerSecond](const TestServer::Request &req,
                                                        TestServer::Response &res) {
        res.setHeader("Last-Modified", PackageTime);
        if (req.header("If-Modified-Since") == PackageTime) {
            res.status = 304;
            return;
        }
        const auto size = static_cast<long long>(bytes->size());
        res.setStream(
            size, "application/octet-stream",
            [&server, bytes, size, bytesPerSecond](long long offset, std::string &piece) {
                constexpr long long pieceSize = 64 * 1024;
                piece.assign(*bytes, static_cast<std::size_t>(offset),
                             static_cast<std::size_t>(std::min(pieceSize, size - offset)));
                return server.pause(
                    static_cast<int>(1000 * static_cast<long long>(piece.size()) / bytesPerSecond));
            });
    });
}

// The package `name` of folder, or without a folder `size` made-up bytes.
std::shared_ptr<const std::string> packageBytes(const QString &folder, const QString &name,
                                                long long size)
{
    if (folder.isEmpty()) {
        std::string made(static_cast<std::size_t>(size), '\0');
        for (std::size_t i = 0; i < made.size(); ++i)
            made[i] = static_cast<char>(i * 131 % 251);
        return std::make_shared<const std::string>(std::move(made));
    }
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return std::make_shared<const std::string>(file.readAll().toStdString());
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <site folder> <port> [<packages folder>]\n", argv[0]);
        return 2;
    }
    const QString site = QString::fromLocal8Bit(argv[1]);
    if (!QFileInfo(site).isDir()) {
        std::fprintf(stderr, "sample_server: no folder %s\n", argv[1]);
        return 1;
    }
    const int port = std::atoi(argv[2]);
    std::unique_ptr<TestServer> server;
    if (port > 0 && port <= 65535) {
        try {
            server = std::make_unique<TestServer>(port);
        } catch (const std::runtime_error &) {
        }
    }
    if (!server) {
        std::fprintf(stderr,
                     "sample_server: cannot listen on 127.0.0.1:%s (taken by another "
                     "program?)\n",
                     argv[2]);
        return 1;
    }
    serveSite(*server, site);
    const QString packages = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    const auto antivirus =
        packageBytes(packages, QStringLiteral("Xav2009.exe"), 6 * 1024 * 1024 + 12345);
    const auto firewall =
        packageBytes(packages, QStringLiteral("Xfw2009.exe"), 3 * 1024 * 1024 + 678);
    if (!antivirus || !firewall) {
        std::fprintf(stderr, "sample_server: no Xav2009.exe and Xfw2009.exe in %s\n", argv[3]);
        return 1;
    }
    servePackage(*server, "/files/Xav2009.exe", antivirus, 1024 * 1024);
    servePackage(*server, "/files/Xfw2009.exe", firewall, 1024 * 1024);
    server->onAnswer([](const TestServer::Request &req, int status) {
        std::printf("sample_server: %s %s -> %d\n", req.method.c_str(), req.path.c_str(), status);
        std::fflush(stdout);
    });

    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    // Announced only once everything is served: whoever waits for the line may then connect.
    std::printf("sample_server: listening on http://127.0.0.1:%d/\n", server->port());
    std::fflush(stdout);
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.reset();
    return 0;
}
