// The yardstick: a bare Qt Widgets window of the tool's size holding two controls with the
// tool's Chinese texts. It stays open until it is closed or sent SIGTERM. Built a second time
// linked against libcurl (startup_bare_curl), to show what loading libcurl costs at start.
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#ifdef NORVEL_BARE_CURL
#include <curl/curl.h>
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
    return app.exec();
}
