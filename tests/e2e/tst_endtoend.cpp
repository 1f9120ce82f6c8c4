/*
 * End-to-end tests of the download window frmDLTest against a local TestServer. Before each test,
 * init serves an update page encoded in code page 936 that points at a package folder, plus two
 * packages of known bytes. Each test then starts the window (startWindow looks up its controls)
 * and waits for the start-up check to reach the waiting status. It then drives the buttons and
 * checks the status line, the four-character button state from buttonFlags, the log list and the
 * files in the program's folder. cleanup deletes the window before stopping the server, then
 * removes the page and package names from that folder, so the next test finds none of them.
 */
#include "ButtonFlags.h"
#include "PackageBytes.h"
#include "TestConfig.h"
#include "TestServer.h"
#include "WindowControls.h"
#include "Wine.h"
#include "controller/DownloadController.h"
#include "platform/CodePage936.h"
#include "ui/StatusLine.h"
#include "ui/WebBrowser.h"
#include "ui/bkDLControl.h"
#include "ui/dcButton.h"
#include "ui/frmDLTest.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <chrono>
#include <thread>

// The whole tool: the real window, the real download component and a real HTTP server on
// 127.0.0.1 standing in for the maker's and the vendor's servers.
class tst_EndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startUpCheckShowsNotesAndAddresses_data();
    void startUpCheckShowsNotesAndAddresses();
    void bothPackagesArriveIntact();
    void cancelMidDownloadLeavesNoFile();
    void packageOf2GiBOrMoreIsToldInFull();
    void serverDown();
    void packageNotFound();
    void packageSignature_data();
    void packageSignature();
    void packagesFoundAsThePageSpellsThem();
    void saveErrorIsShown();
    void malformedPageKeepsEarlierAddresses();
    void boundedInputs_data();
    void boundedInputs();

private:
    void startWindow(const AppConfig &config);
    void startWindow();
    void waitForCheck();
    QString flags() const { return buttonFlags(ui); }
    // Plain concatenation with no separator relies on AppDir ending in one.
    QString inAppDir(const QString &name) const { return window->AppDir() + name; }
    // Whether both packages lie in the program's folder, each as the server has it.
    bool bothPackagesSaved() const
    {
        QFile av(inAppDir(QStringLiteral("Xav2009.exe")));
        QFile fw(inAppDir(QStringLiteral("Xfw2009.exe")));
        // Both opens come first and && stops at the first false, so a missing file gives false
        // without anything being read.
        return av.open(QIODevice::ReadOnly) && fw.open(QIODevice::ReadOnly) &&
               av.readAll() == avPackage && fw.readAll() == fwPackage;
    }

    // Created afresh in init and reset in cleanup, after the window has been deleted.
    std::unique_ptr<TestServer> server;
    frmDLTest *window = nullptr;
    WindowControls ui; // the window's controls
    QByteArray avPackage;
    QByteArray fwPackage;
};

// The status text the window settles on once a start-up check has succeeded; waitForCheck and the
// linked-page row both wait for it.
static const QString kWaiting = QStringLiteral("等待升级...");

// The notes carry a version and date and a single link, to the first package under packageBase;
// packageBase must end in a slash, since the file name is appended directly.
static QByteArray updatePage(const QString &packageBase)
{
    return EncodeCodePage936(
        QStringLiteral("<html><body><p>最新官方安装程序<b>V21.0</b> 2009-12-13 下载：<a "
                       "href=\"%1Xav2009.exe\">杀毒</a></p></body></html>")
            .arg(packageBase));
}

void tst_EndToEnd::init()
{
    server = std::make_unique<TestServer>();
    // Sizes of 3 MiB + 17 bytes and 1 MiB + 5 bytes, so neither body is a round multiple of a
    // buffer size.
    avPackage = packageBytes(3 * 1024 * 1024 + 17, 1);
    fwPackage = packageBytes(1024 * 1024 + 5, 2);
    // The page's links use the server's own address, which is known only once the server is
    // running, so the page is built here and not as a constant.
    server->serve("/update/norvel.htm", updatePage(server->url("/files/")).toStdString(),
                  "text/html");
    server->serve("/files/Xav2009.exe", avPackage.toStdString());
    server->serve("/files/Xfw2009.exe", fwPackage.toStdString());
}

void tst_EndToEnd::cleanup()
{
    QString dir;
    if (window) {
        dir = window->AppDir();
        // The window goes before the server is reset, so none of its requests is left waiting on a
        // stopped server.
        delete window;
        window = nullptr;
    }
    server.reset();
    if (!dir.isEmpty()) {
        for (const char *name : {"norvel.htm", "Xav2009.exe", "Xfw2009.exe"}) {
            const QString path = dir + QLatin1String(name);
            // A test may leave a folder under a package name (saveErrorIsShown), which
            // QFile::remove cannot delete, so directories are removed recursively instead.
            QFileInfo(path).isDir() ? void(QDir(path).removeRecursively())
                                    : void(QFile::remove(path));
        }
    }
}

void tst_EndToEnd::startWindow()
{
    startWindow(testConfig(server->url("/update/norvel.htm")));
}

void tst_EndToEnd::startWindow(const AppConfig &config)
{
    window = new frmDLTest(config);
    window->show();
    // Controls are looked up only after the window is exposed; any control that is not found is
    // listed in missing, which the next check prints.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    ui = windowControlsAfterStartUp(*window);
    QVERIFY2(ui.missing.isEmpty(), qPrintable(ui.missing.join(QLatin1Char(' '))));
}

// What the window shows at its first paint, and what had been asked of the network by then.
class FirstFrame : public QObject
{
public:
    FirstFrame(QWidget *window, const TestServer &server) : m_server(server)
    {
        window->installEventFilter(this);
    }
    bool seen = false;
    QString status;
    QString flags;
    int requests = -1;
    int logLines = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the first Paint is recorded and later ones are ignored; returning false always lets
        // the window handle the event as usual.
        if (event->type() != QEvent::Paint || seen)
            return false;
        seen = true;
        const WindowControls ui(*static_cast<QWidget *>(watched));
        status = ui.lblProg->text();
        flags = buttonFlags(ui);
        // The server's hit count at the first paint shows whether any request went out before the
        // window was drawn.
        requests = m_server.totalHits();
        // lstOut may not be found this early, so a missing list counts as zero lines.
        logLines = ui.lstOut ? ui.lstOut->count() : 0;
        return false;
    }

private:
    const TestServer &m_server;
};

void tst_EndToEnd::waitForCheck()
{
    // The start-up check starts by itself; 10 s covers the page fetch and its parsing.
    QTRY_COMPARE_WITH_TIMEOUT(ui.lblProg->text(), kWaiting, 10000);
}

void tst_EndToEnd::startUpCheckShowsNotesAndAddresses_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("shown") << true;
    // A window nobody shows still runs its check.
    QTest::newRow("never shown") << false;
}

void tst_EndToEnd::startUpCheckShowsNotesAndAddresses()
{
    QFETCH(bool, shown);
    // The window is built directly, not through startWindow, so that the filter is installed
    // before any paint can happen.
    window = new frmDLTest(testConfig(server->url("/update/norvel.htm")));
    // first lives on the stack and is destroyed at the end of this test, which removes its filter
    // before cleanup deletes the window.
    FirstFrame first(window, *server);
    if (shown) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    ui = windowControlsAfterStartUp(*window);
    QVERIFY2(ui.missing.isEmpty(), qPrintable(ui.missing.join(QLatin1Char(' '))));
    if (shown) {
        // The first frame already shows the check, whose request waits for that frame.
        QVERIFY(first.seen);
        QCOMPARE(first.status, QStringLiteral("正在获取升级信息..."));
        QCOMPARE(first.flags, QStringLiteral("0001"));
        QCOMPARE(first.logLines, 0);
        QCOMPARE(first.requests, 0);
    }
    waitForCheck();

    QCOMPARE(flags(), QStringLiteral("1110"));
    QCOMPARE(ui.Text1->toPlainText(), server->url("/files/Xav2009.exe"));
    // The page links only the first package, yet the second address appears too, in the same
    // folder: the window derives it.
    QCOMPARE(ui.Text2->toPlainText(), server->url("/files/Xfw2009.exe"));
    QVERIFY(ui.web1->toPlainText().contains(QStringLiteral("V21.0 2009-12-13")));
    // The page is not left in the program's folder, even though the last log line names that path
    // as where it was saved.
    QVERIFY(!QFile::exists(inAppDir(QStringLiteral("norvel.htm"))));
    // Exactly one request: the check ran once, whether or not the window was shown.
    QCOMPARE(server->hits("/update/norvel.htm"), 1);

    QStringList log;
    for (int i = 0; i < ui.lstOut->count(); ++i)
        log.append(ui.lstOut->item(i)->text());
    // log.value(0) gives an empty string on an empty log instead of indexing out of range, so an
    // empty list shows up as a plain mismatch.
    QCOMPARE(log.value(0), QStringLiteral("> 开始下载从") + server->url("/update/norvel.htm"));
    QVERIFY(log.contains(QStringLiteral("> MIME类型是 text/html")));
    // The logged size is the byte count of the encoded page, which is why the expected line takes
    // updatePage's size and not the length of the text.
    QCOMPARE(log.last(), QStringLiteral("> 完成%1b下载并保存到%2")
                             .arg(updatePage(server->url("/files/")).size())
                             .arg(inAppDir(QStringLiteral("norvel.htm"))));
}

void tst_EndToEnd::bothPackagesArriveIntact()
{
    startWindow();
    waitForCheck();
    const QString done = QStringLiteral("下载完成，请手动运行升级包！");

    // mouseClick is handled synchronously, so the buttons already show 0001 before any package
    // data arrives.
    QTest::mouseClick(ui.cmdupdate, Qt::LeftButton);
    QCOMPARE(flags(), QStringLiteral("0001"));
    QTRY_COMPARE_WITH_TIMEOUT(ui.lblProg->text(), done, 20000);
    QCOMPARE(flags(), QStringLiteral("1110"));

    // The second package ends with the same done text, so its completion is detected by the
    // buttons going back to 1110, not by the status line.
    QTest::mouseClick(ui.cmdrfwupdate, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(flags(), QStringLiteral("1110"), 20000);
    QCOMPARE(ui.lblProg->text(), done);

    QVERIFY(bothPackagesSaved());
    // SavedFile names the last package saved, here the second one.
    QCOMPARE(ui.DL->SavedFile(), inAppDir(QStringLiteral("Xfw2009.exe")));
}

void tst_EndToEnd::cancelMidDownloadLeavesNoFile()
{
    // A package that trickles out, so that the cancel lands mid-body.
    server->route("/files/Xav2009.exe", [](const TestServer::Request &, TestServer::Response &res) {
        res.setStream(10 * 1024 * 1024, "application/octet-stream",
                      [](long long, std::string &piece) {
                          std::this_thread::sleep_for(std::chrono::milliseconds(20));
                          piece.assign(16 * 1024, 'x');
                          return true;
                      });
    });
    startWindow();
    waitForCheck();

    QTest::mouseClick(ui.cmdupdate, Qt::LeftButton);
    // The status ends in " of 10M" only once the size is known and progress is being shown, so the
    // cancel comes after the body has started.
    QTRY_VERIFY_WITH_TIMEOUT(ui.lblProg->text().endsWith(QStringLiteral(" of 10M")), 10000);
    QTest::mouseClick(ui.cmdCancel, Qt::LeftButton);

    QCOMPARE(ui.lblProg->text(), QStringLiteral("已取消下载！"));
    // After a cancel all four flags are 1, unlike the 1001 left by a failure.
    QCOMPARE(flags(), QStringLiteral("1111"));
    // The log line may be appended after the click has returned, so it is awaited rather than
    // compared at once.
    QTRY_COMPARE(ui.lstOut->item(ui.lstOut->count() - 1)->text(), QStringLiteral("> 取消下载"));
    // The pause gives any queued progress update 200 ms to arrive and overwrite the status.
    QTest::qWait(200);
    QCOMPARE(ui.lblProg->text(), QStringLiteral("已取消下载！")); // no late progress
    const QStringList leftovers =
        QDir(window->AppDir()).entryList({QStringLiteral("Xav2009*")}, QDir::Files);
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(QLatin1Char(' '))));
}

// The component's events carry 32-bit counts; the status line and the log still tell the size
// of a larger package truly.
void tst_EndToEnd::packageOf2GiBOrMoreIsToldInFull()
{
    // 5 GiB is 5368709120 bytes, beyond both the signed and the unsigned 32-bit range, so any
    // truncation would show in the logged count.
    const long long size = 5LL * 1024 * 1024 * 1024;
    server->serve("/files/Xav2009.exe", TestServer::Stream::stalling(64 * 1024, size));
    startWindow();
    waitForCheck();

    QTest::mouseClick(ui.cmdupdate, Qt::LeftButton);
    // The status gives the size rounded to 5G, while the log line checked next also gives the
    // exact byte count.
    QTRY_COMPARE_WITH_TIMEOUT(ui.lblProg->text(), QStringLiteral("0% of 5G"), 10000);
    QStringList log;
    for (int i = 0; i < ui.lstOut->count(); ++i)
        log << ui.lstOut->item(i)->text();
    QVERIFY2(log.contains(QStringLiteral("> 文件大小为5G (5368709120 bytes)")),
             qPrintable(log.join(QLatin1Char('\n'))));
    QTest::mouseClick(ui.cmdCancel, Qt::LeftButton);
    QCOMPARE(ui.lblProg->text(), QStringLiteral("已取消下载！"));
}

void tst_EndToEnd::serverDown()
{
    // With the server stopped before the window starts, the start-up check itself fails.
    server->stop();
    startWindow();
    QTRY_COMPARE_WITH_TIMEOUT(ui.lblProg->text(),
                              QStringLiteral("下载出错，请访问WWW.QUARVO.NET进行升级！"), 10000);
    // A failed start-up check leaves the same 1001 button state as the failed package download in
    // packageNotFound.
    QCOMPARE(flags(), QStringLiteral("1001"));
    QVERIFY(ui.Text1->toPlainText().isEmpty());
}

void tst_EndToEnd::packageNotFound()
{
    // A 404 with an HTML body must count as a failure and must not be saved as the package.
    server->serve("/files/Xav2009.exe", "<html><body>404</body></html>", "text/html", 404);
    startWindow();
    waitForCheck();
    QTest::mouseClick(ui.cmdupdate, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ui.lblProg->text(),
                              QStringLiteral("下载出错，请访问WWW.QUARVO.NET进行升级！"), 10000);
    QCOMPARE(flags(), QStringLiteral("1001"));
    QVERIFY(!QFile::exists(inAppDir(QStringLiteral("Xav2009.exe"))));
}

// With the maker's signer fixed, a package signed by another is refused on the save's thread:
// the window says what it says for a file that cannot be had, and the earlier package stays.
void tst_EndToEnd::packageSignature_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("placed");
    QTest::addColumn<QString>("reason"); // in the status line's tool tip

    QTest::newRow("the maker's signature")
        << QStringLiteral("signed.exe") << QStringLiteral("下载完成，请手动运行升级包！") << true
        << QStringLiteral("Xav2009.exe");
    QTest::newRow("another signer")
        << QStringLiteral("other-signer.exe")
        << QStringLiteral("下载出错，请访问WWW.QUARVO.NET进行升级！") << false
        << QStringLiteral("not signed by Quarvo Test Ltd; signed by Other Soft Ltd");
    QTest::newRow("unsigned") << QStringLiteral("program.exe")
                              << QStringLiteral("下载出错，请访问WWW.QUARVO.NET进行升级！") << false
                              << QStringLiteral("no signature");
}

void tst_EndToEnd::packageSignature()
{
    QFETCH(QString, fixture);
    QFETCH(QString, status);
    QFETCH(bool, placed);
    QFETCH(QString, reason);

    // Fixtures come from Qt resources; a missing one reads as empty, which the next check turns
    // into a test failure instead of an empty package being served.
    const auto resource = [](const QString &name) {
        QFile file(QStringLiteral(":/signature/fixtures/") + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray package = resource(fixture);
    QVERIFY(!package.isEmpty());
    server->serve("/files/Xav2009.exe", package.toStdString());
    AppConfig config = testConfig(server->url("/update/norvel.htm"));
    // The expected signer's distinguished name and the PEM roots read from the fixture are set
    // before the window is built from this config.
    config.packageSigner = QStringLiteral("C=CN, O=Quarvo Test Ltd");
    config.packageSignerRoots = resource(QStringLiteral("root.pem"));
    startWindow(config);
    // Bytes already stored under the package name: a refused package must leave them in place,
    // while an accepted one replaces them.
    const QByteArray earlier = "the earlier package";
    {
        QFile file(inAppDir(QStringLiteral("Xav2009.exe")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(earlier), earlier.size());
    }
    waitForCheck();
    QTest::mouseClick(ui.cmdupdate, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ui.lblProg->text(), status, 20000);
    QFile saved(inAppDir(QStringLiteral("Xav2009.exe")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // placed picks the expected contents: the served package when accepted, the earlier bytes when
    // refused.
    QCOMPARE(saved.readAll(), placed ? package : earlier);
    QVERIFY2(ui.lblProg->toolTip().contains(reason), qPrintable(ui.lblProg->toolTip()));
    // What a screen reader is told: a refusal is a failure, with its cause; only a saved
    // package's line offers to open its folder.
    auto *line = static_cast<StatusLine *>(ui.lblProg);
    QCOMPARE(line->isFailure(), !placed);
    QCOMPARE(line->opensFolder(), placed);
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(line);
    QVERIFY(reader);
    QCOMPARE(reader->text(QAccessible::Description),
             placed ? QStringLiteral("按回车键或空格键打开升级包所在的文件夹") : line->toolTip());
    QCOMPARE(reader->actionInterface() && !reader->actionInterface()->actionNames().isEmpty(),
             placed);
}

// The page spells the folder "Files" and the server (like most) tells letter case apart: the
// lower-cased address is not found, the page's own spelling is, and the window shows only the
// download. Every request asks a cache on the way to ask the server first.
void tst_EndToEnd::packagesFoundAsThePageSpellsThem()
{
    server->serve("/update/norvel.htm", updatePage(server->url("/Files/")).toStdString(),
                  "text/html");
    server->serve("/Files/Xav2009.exe", avPackage.toStdString());
    server->serve("/Files/Xfw2009.exe", fwPackage.toStdString());
    for (const char *lower : {"/files/Xav2009.exe", "/files/Xfw2009.exe"})
        server->serve(lower, "<html><body>404</body></html>", "text/html", 404);
    startWindow();
    waitForCheck();
    // Text1 keeps the lower-cased address even though the page spells the folder Files; only the
    // download falls back to the page's spelling.
    QCOMPARE(ui.Text1->toPlainText(), server->url("/files/Xav2009.exe"));
    // Each 404 is followed by the second request at once: nothing is marked as failed (a
    // screen reader would announce the status line as an alert).
    QList<bool> marked;
    // Failed fires for each 404 before the retry, and at that moment the status line must not be
    // marked as a failure; the connection is removed before the check so that no later emission is
    // appended.
    const QMetaObject::Connection watch = connect(ui.DL, &bkDLControl::Failed, this, [&] {
        marked << static_cast<StatusLine *>(ui.lblProg)->isFailure();
    });
    const QString done = QStringLiteral("下载完成，请手动运行升级包！");

    QTest::mouseClick(ui.cmdupdate, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ui.lblProg->text(), done, 20000);
    QTest::mouseClick(ui.cmdrfwupdate, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(flags(), QStringLiteral("1110"), 20000);
    QCOMPARE(ui.lblProg->text(), done);

    QVERIFY(bothPackagesSaved());
    // Each lower-cased address once, then the page's spelling, which the log names.
    for (const char *path : {"/files/Xav2009.exe", "/files/Xfw2009.exe"})
        QCOMPARE(server->hits(path), 1);
    disconnect(watch);
    // Exactly two entries, one Failed per package for its lower-cased address, and neither marked
    // as a failure.
    QCOMPARE(marked, QList<bool>({false, false}));
    QStringList log;
    for (int i = 0; i < ui.lstOut->count(); ++i)
        log.append(ui.lstOut->item(i)->text());
    for (const char *path : {"/Files/Xav2009.exe", "/Files/Xfw2009.exe"}) {
        QVERIFY2(log.contains(QStringLiteral("> 开始下载从") + server->url(path)),
                 qPrintable(log.join(QLatin1Char('\n'))));
    }
    for (const char *path : {"/update/norvel.htm", "/files/Xav2009.exe", "/Files/Xav2009.exe",
                             "/files/Xfw2009.exe", "/Files/Xfw2009.exe"}) {
        // requestHeader gives every Cache-Control value sent to that path; each must be max-age=0,
        // the 404 requests included.
        const std::vector<std::string> values = server->requestHeader(path, "Cache-Control");
        QVERIFY2(!values.empty(), path);
        for (const std::string &value : values)
            QCOMPARE(value, std::string("max-age=0"));
    }
}

void tst_EndToEnd::saveErrorIsShown()
{
    startWindow();
    waitForCheck();
    // A folder where the package should go: the finished file cannot be put in place.
    QVERIFY(QDir().mkpath(inAppDir(QStringLiteral("Xav2009.exe"))));
    QTest::mouseClick(ui.cmdupdate, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ui.lblProg->text(), QStringLiteral("下载出错：文件保存错误！"),
                              10000);
    QCOMPARE(flags(), QStringLiteral("1001"));
    // The folder is still there afterwards: the failed save did not remove what stood in its
    // place.
    QVERIFY(QFileInfo(inAppDir(QStringLiteral("Xav2009.exe"))).isDir());
}

void tst_EndToEnd::malformedPageKeepsEarlierAddresses()
{
    startWindow();
    waitForCheck();
    const QString earlier = ui.Text1->toPlainText();

    // A page with neither the notes nor a package link, served in place of the good one before the
    // page is fetched again.
    const QByteArray broken = EncodeCodePage936(QStringLiteral("<p>维护中，暂无官方安装程序</p>"));
    server->serve("/update/norvel.htm", broken.toStdString(), "text/html");
    // Clicking cmdbegin fetches the page again, this time getting the broken one.
    QTest::mouseClick(ui.cmdbegin, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ui.lblProg->text(),
                              QStringLiteral("信息有误，请访问WWW.QUARVO.NET进行升级！"), 10000);
    // The first check's address stays in Text1 and the buttons keep their 1110 state, so the
    // earlier packages can still be fetched.
    QCOMPARE(ui.Text1->toPlainText(), earlier);
    QCOMPARE(flags(), QStringLiteral("1110"));
    QVERIFY(!QFile::exists(inAppDir(QStringLiteral("norvel.htm"))));
}

void tst_EndToEnd::boundedInputs_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("status"); // on the status line at the end

    // A server that sends too much: each ends promptly, with the program's memory and time in
    // proportion to what it shows.
    QTest::newRow("2 MiB update page")
        << QStringLiteral("page") << QStringLiteral("信息有误，请访问WWW.QUARVO.NET进行升级！");
    // The status stays at the waiting text: the oversized linked page is cut off without any
    // failure being shown.
    QTest::newRow("100 MB page linked from the notes") << QStringLiteral("linked") << kWaiting;
    QTest::newRow("package answer with 300 KiB of headers")
        << QStringLiteral("headers") << QStringLiteral("下载出错，请访问WWW.QUARVO.NET进行升级！");
}

void tst_EndToEnd::boundedInputs()
{
    QFETCH(QString, input);
    QFETCH(QString, status);
    // Well inside the 30 s stall timeout: nothing here may wait for it.
    const int prompt = 10000;

    if (input == QLatin1String("page")) {
        // A usable page, but far longer than any real one.
        const QByteArray page =
            updatePage(server->url("/files/")) + "<!--" + QByteArray(2 * 1024 * 1024, ' ') + "-->";
        server->serve("/update/norvel.htm", page.toStdString(), "text/html");
        startWindow();
        QTRY_COMPARE_WITH_TIMEOUT(ui.lblProg->text(), status, prompt);
        QVERIFY(ui.Text1->toPlainText().isEmpty());
        // 1000 rather than the 1110 of a good check, and Text1 stays empty: nothing from the
        // oversized page was used.
        QCOMPARE(flags(), QStringLiteral("1000"));
        QVERIFY(!QFile::exists(inAppDir(QStringLiteral("norvel.htm"))));
        return;
    }

    if (input == QLatin1String("linked")) {
        // The linked page's body is 100,000,000 bytes, far more than the window may fetch.
        server->serveGenerated("/big.htm", 100LL * 1000 * 1000);
        const QByteArray page =
            EncodeCodePage936(QStringLiteral("最新官方安装程序<a href=\"%1\">V21.0"
                                             "</a> 下载：%2Xav2009.exe")
                                  .arg(server->url("/big.htm"), server->url("/files/")));
        server->serve("/update/norvel.htm", page.toStdString(), "text/html");
        startWindow();
        waitForCheck();
        // The click goes one character into the link text, so it lands on the link itself and not
        // at its edge.
        const QTextCursor link = ui.web1->document()->find(QStringLiteral("V21.0"));
        QVERIFY(!link.isNull());
        QTextCursor inside(ui.web1->document());
        inside.setPosition(link.selectionStart() + 1);
        QTest::mouseClick(ui.web1->viewport(), Qt::LeftButton, {},
                          ui.web1->cursorRect(inside).center());
        QTRY_VERIFY_WITH_TIMEOUT(server->bytesSent("/big.htm") > 0, prompt);
        // The fetch stops soon after 512 KiB: what the server manages to send settles at a few
        // MiB (socket buffers), nowhere near the page's 100 MB.
        long long sent = -1;
        // Each call stores the current count, waits 300 ms and returns true only when the count
        // has not changed since the previous call, that is, once the server has stopped sending.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const long long before = sent;
                sent = server->bytesSent("/big.htm");
                QTest::qWait(300);
                return sent == before;
            }(),
            prompt);
        // 16 MiB is the ceiling: well above 512 KiB plus socket buffers, and far below 100 MB.
        QVERIFY2(sent < 16 * 1024 * 1024, qPrintable(QString::number(sent)));
        // The pane still shows the notes, and nothing of the big page was laid out.
        QVERIFY(ui.web1->toPlainText().contains(QStringLiteral("V21.0")));
        // Fewer than 1000 characters shows that the big page's body never replaced the notes in
        // the pane.
        QVERIFY(ui.web1->document()->characterCount() < 1000);
        QCOMPARE(ui.lblProg->text(), status);
        return;
    }

    if (runningUnderWine())
        QSKIP("Under Wine, Qt takes 25 to 35 s to read 300 KiB of header fields (the server has "
              "sent them all within a second), near the stall timeout; it then fails the "
              "download as expected");
    startWindow();
    waitForCheck();
    TestServer::Resource answer;
    answer.body = avPackage.toStdString();
    // The answer carries the real package body, preceded by 300 KiB of header fields.
    answer.headerBytes = 300 * 1024;
    server->serve("/files/Xav2009.exe", answer);
    QTest::mouseClick(ui.cmdupdate, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ui.lblProg->text(), status, prompt);
    QCOMPARE(flags(), QStringLiteral("1001"));
    // The answer with oversized headers fails and leaves no file under the package name.
    QVERIFY(!QFile::exists(inAppDir(QStringLiteral("Xav2009.exe"))));
}

QTEST_MAIN(tst_EndToEnd)
#include "tst_endtoend.moc"
