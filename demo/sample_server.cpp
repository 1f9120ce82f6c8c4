// The demo's stand-in for the maker's and the vendor's servers: serves the sample update page
// from site/ and two made-up package files, paced so that progress and cancel can be watched.
// Listens on 127.0.0.1 only. Usage: sample_server <site folder> <port>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <httplib.h>
#include <string>
#include <thread>

namespace {

httplib::Server *g_server = nullptr;

void stopOnSignal(int)
{
    if (g_server)
        g_server->stop();
}

// A package of `size` bytes, sent in 64 KiB pieces at about `bytesPerSecond`.
void servePackage(httplib::Server &server, const std::string &path, size_t size,
                  size_t bytesPerSecond)
{
    server.Get(path, [size, bytesPerSecond](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(
            size, "application/octet-stream",
            [size, bytesPerSecond](size_t offset, size_t, httplib::DataSink &sink) {
                constexpr size_t piece = 64 * 1024;
                std::string data(std::min(piece, size - offset), '\0');
                for (size_t i = 0; i < data.size(); ++i)
                    data[i] = static_cast<char>((offset + i) * 131 % 251);
                std::this_thread::sleep_for(
                    std::chrono::microseconds(1000000 * data.size() / bytesPerSecond));
                return sink.write(data.data(), data.size());
            });
    });
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <site folder> <port>\n", argv[0]);
        return 2;
    }
    httplib::Server server;
    if (!server.set_mount_point("/", argv[1])) {
        std::fprintf(stderr, "sample_server: no folder %s\n", argv[1]);
        return 1;
    }
    server.set_file_extension_and_mimetype_mapping("htm", "text/html");
    servePackage(server, "/files/Xav2009.exe", 6 * 1024 * 1024 + 12345, 1024 * 1024);
    servePackage(server, "/files/Xfw2009.exe", 3 * 1024 * 1024 + 678, 1024 * 1024);
    server.set_logger([](const httplib::Request &req, const httplib::Response &res) {
        std::printf("sample_server: %s %s -> %d\n", req.method.c_str(), req.path.c_str(),
                    res.status);
        std::fflush(stdout);
    });

    g_server = &server;
    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    const int port = std::atoi(argv[2]);
    // Announced only once the port is ours: whoever waits for the line may then connect.
    if (port <= 0 || port > 65535 || !server.bind_to_port("127.0.0.1", port)) {
        std::fprintf(stderr,
                     "sample_server: cannot listen on 127.0.0.1:%s (taken by another "
                     "program?)\n",
                     argv[2]);
        return 1;
    }
    std::printf("sample_server: listening on http://127.0.0.1:%d/\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
