// The yardstick: a bare Qt Widgets window of the tool's size holding two controls with the
// tool's Chinese texts. It stays open until it is closed or sent SIGTERM. Built twice more:
//   startup_bare_curl     linked against libcurl, to show what loading libcurl costs at start;
//   startup_bare_request  linked against libcurl, and sending the check's request (to
//                         NORVEL_BENCH_PAGE_URL) from its first turn of the event loop: the
//                         least any window that checks at start with libcurl can do.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#ifdef NORVEL_BARE_CURL
#include <curl/curl.h>
#endif

#ifdef NORVEL_BARE_REQUEST
namespace {

size_t ignoreBody(char *, size_t size, size_t count, void *)
{
    return size * count;
}

// One GET, waited for: the yardstick has nothing else to do meanwhile.
void requestPage()
{
    const QByteArray url = qgetenv("NORVEL_BENCH_PAGE_URL");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &ignoreBody);
    curl_easy_perform(easy);
    curl_easy_cleanup(easy);
}

} // namespace
#endif

int main(int argc, char *argv[])
{
#ifdef NORVEL_BARE_CURL
    // Never true when the benchmark runs it: the call only keeps libcurl linked, so that it is
    // loaded and relocated at start as in a program that uses it.
    if (argc > 100)
        curl_global_init(CURL_GLOBAL_DEFAULT);
#endif
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(447, 262);
    window.setWindowTitle(QStringLiteral("bare"));
    QLabel label(QStringLiteral("最新版本："), &window);
    label.setGeometry(112, 80, 65, 17);
    QPushButton button(QStringLiteral("检 测"), &window);
    button.setGeometry(112, 208, 65, 23);
    window.show();
#ifdef NORVEL_BARE_REQUEST
    QTimer::singleShot(0, &requestPage);
#endif
    return app.exec();
}
