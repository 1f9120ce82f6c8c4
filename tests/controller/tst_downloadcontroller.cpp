/*
 * Tests DownloadController against a plain FakeDownloadView and a ScriptedDL, with no widgets and
 * no network. init gives each test function a fresh temporary app folder, view, component and
 * controller, then runs the same check that start-up runs. run turns a semicolon-separated script
 * into button clicks, component events and set-up steps. A click only reaches the controller while
 * its button is enabled. The table rows compare the button flags, status text, download mode, new
 * log lines, started addresses and cancel count, while the other tests look at save folders,
 * names, size limits, tool tips, opened folders and the log.
 */
#include "FakeDownloadView.h"
#include "controller/DownloadComponent.h"
#include "controller/DownloadController.h"
#include "platform/CodePage936.h"
#include "updateinfo/InfoPageFormat.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <limits>
#include <memory>

// Stands in for the download component: it records the commands it receives and fetches
// nothing; the script raises the component's events itself.
class ScriptedDL : public DownloadComponent
{
public:
    QString SourceUrl() const override { return url; }
    void setSourceUrl(const QString &address) override { url = address; }
    void setSaveFolder(const QString &folder) override { saveFolder = folder; }
    void setSaveName(const QString &name) override { saveName = name; }
    void setMaxBodySize(qint64 bytes) override { maxBodySize = bytes; }
    QString SavedFile() const override { return savedFile; }
    QString FailureCause() const override { return failureCause; }
    QString SignerKeeping() const override { return signerKeeping; }
    // Each start appends to three parallel lists, so index i of startedUrls, startedNames and
    // startedLimits describes the same start. onStart runs after the recording, so a test can look
    // at the view at the moment a download begins.
    void StartDownload() override
    {
        startedUrls.append(url);
        startedNames.append(saveName);
        startedLimits.append(maxBodySize);
        if (onStart)
            onStart();
    }
    // stateTable expects this count to equal the "cancel" words in the script minus the "canceled"
    // events.
    void CancelDownload() override { ++cancels; }

    QString url;
    QString saveFolder;
    QString saveName;
    // Starts at -1 until the controller sets a limit. eachFileIsSavedUnderItsOwnName expects -1 at
    // each package start and InfoPageFormat::MaxPageBytes at each page start.
    qint64 maxBodySize = -1;
    // savedFile, failureCause and signerKeeping are set by the tests before they raise an event,
    // and the controller reads them back through the getters above.
    QString savedFile;
    QString failureCause;
    QString signerKeeping;
    // This includes the start that init's check makes, so every expected list begins with the
    // update page's address.
    QStringList startedUrls;
    QStringList startedNames;    // the save name at each start
    QList<qint64> startedLimits; // the body size limit at each start
    int cancels = 0;
    std::function<void()> onStart; // runs inside StartDownload, when set
};

// The controller against a plain view and a scripted component, without widgets: every row
// starts from the check that start-up runs.
class tst_DownloadController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // Resets run in the reverse order of init, so the controller, which was built from *view and
    // *dl, is destroyed before them.
    void cleanup();
    void stateTable_data();
    void stateTable();
    void packageCompletionRemovesLeftoverPage();
    void checkButtonRunsTheSameCheckAsStartUp();
    void filesGoWhereTheViewSays();
    void eachFileIsSavedUnderItsOwnName();
    void failureCauseGoesToTheLogOnly();
    void failedPackageOpensNoFolder();
    void signerKeepingGoesToTheLog();

private:
    void run(const QString &script);
    // A click: the command runs only while its button is enabled.
    void click(DownloadView::Button button, void (DownloadController::*command)());
    // AppDir ends in a separator, because init passes the folder path with one appended, so the
    // file name can be joined directly.
    QString pagePath() const { return view->AppDir() + QStringLiteral("norvel.htm"); }

    // These are held by unique_ptr so that init and cleanup can rebuild them for every test
    // function and every data row.
    std::unique_ptr<QTemporaryDir> appDir;
    std::unique_ptr<FakeDownloadView> view;
    std::unique_ptr<ScriptedDL> dl;
    std::unique_ptr<DownloadController> controller;
};

// This address is given to the view's configuration. Each check hands it to StartDownload.
static const QString kUpdateUrl = QStringLiteral("http://127.0.0.1:1/update/norvel.htm");
// These are the lower-case package addresses, which are the ones the controller puts into Text1
// and Text2 and starts from. Even a "capitals" page leads to kAv being started first.
static const QString kAv = QStringLiteral("http://download.norvel.com/files/Xav2009.exe");
static const QString kFw = QStringLiteral("http://download.norvel.com/files/Xfw2009.exe");
// The page's own spelling of the package addresses, where the page writes "Files".
static const QString kAvPage = QStringLiteral("http://download.norvel.com/Files/Xav2009.exe");
static const QString kFwPage = QStringLiteral("http://download.norvel.com/Files/Xfw2009.exe");

void tst_DownloadController::init()
{
    appDir = std::make_unique<QTemporaryDir>();
    QVERIFY(appDir->isValid());
    // The view gets the test configuration and the app folder in native separators with a trailing
    // separator.
    view = std::make_unique<FakeDownloadView>(
        testConfig(kUpdateUrl, QStringLiteral("download.norvel.com")),
        QDir::toNativeSeparators(appDir->path()) + QDir::separator());
    dl = std::make_unique<ScriptedDL>();
    controller = std::make_unique<DownloadController>(*view, *dl);
    // What start-up does before its check.
    view->setButtonEnabled(DownloadView::Button::Check, false);
    // Every test therefore begins with one running check of kUpdateUrl and the flags "0001": only
    // Cancel is enabled until that check ends.
    controller->cmdbegin_Click();
}

void tst_DownloadController::cleanup()
{
    controller.reset();
    dl.reset();
    view.reset();
    appDir.reset();
}

void tst_DownloadController::click(DownloadView::Button button,
                                   void (DownloadController::*command)())
{
    // This mirrors a disabled button ignoring clicks. For example, after "CHECKED; av" the flags
    // are "0001", so a "check" step does nothing.
    if (view->isEnabled(button))
        (controller.get()->*command)();
}

// Runs "step; step; ...": clicks (check, av, fw, cancel), events (started, mime T, size N,
// progress F N, completed N, failed C [HTTP status], canceled, retrying N) and set-up (text1 A,
// text2 A, page good|capitals|bad; capitals: the page spells the package folder "Files"). The
// counts N of events are raised in full, as the component's 64-bit events carry them.
void tst_DownloadController::run(const QString &script)
{
    using B = DownloadView::Button;
    // toLongLong keeps 64-bit counts whole, so "5368709120" reaches the controller as 5 GiB. A
    // word that is not a number gives 0.
    auto count = [](const QString &word) { return word.toLongLong(); };
    // SkipEmptyParts lets an empty script, like the first row's, run no step, and it ignores a
    // trailing ';'.
    for (const QString &rawStep : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Words are split on single spaces. value() gives an empty string for a missing word, so a
        // bare "text2" clears Text2, which the row "package with an empty address" relies on.
        const QStringList w = rawStep.trimmed().split(QLatin1Char(' '));
        const QString op = w.value(0);
        if (op == QLatin1String("check"))
            click(B::Check, &DownloadController::cmdbegin_Click);
        else if (op == QLatin1String("av"))
            click(B::Antivirus, &DownloadController::cmdupdate_Click);
        else if (op == QLatin1String("fw"))
            click(B::Firewall, &DownloadController::cmdrfwupdate_Click);
        else if (op == QLatin1String("cancel"))
            click(B::Cancel, &DownloadController::cmdCancel_Click);
        else if (op == QLatin1String("started"))
            controller->DL_Started();
        else if (op == QLatin1String("mime"))
            controller->DL_MimeType(w.value(1));
        else if (op == QLatin1String("size"))
            controller->DL_FileSize(count(w.value(1)));
        else if (op == QLatin1String("progress"))
            controller->DL_Progress(w.value(1).toFloat(), count(w.value(2)));
        else if (op == QLatin1String("completed"))
            controller->DL_Completed(count(w.value(1)));
        else if (op == QLatin1String("failed"))
            controller->DL_Failed(w.value(1).toInt(), w.value(2).toInt());
        else if (op == QLatin1String("canceled"))
            controller->DL_Canceled();
        else if (op == QLatin1String("retrying"))
            controller->DL_Retrying(count(w.value(1)));
        else if (op == QLatin1String("text1"))
            view->antivirus = w.value(1);
        else if (op == QLatin1String("text2"))
            view->firewall = w.value(1);
        else if (op == QLatin1String("page")) {
            // A "good" page names the lower-case kAv address and "capitals" names the page-case
            // kAvPage. Any other word gives a page with no installer link.
            const QString text = w.value(1) == QLatin1String("good")
                                     ? QStringLiteral("<p>最新官方安装程序V9.1下载地址 ") + kAv
                                 : w.value(1) == QLatin1String("capitals")
                                     ? QStringLiteral("<p>最新官方安装程序V9.1下载地址 ") + kAvPage
                                     : QStringLiteral("<p>这一页没有安装程序的链接");
            // WriteOnly truncates any earlier page. The text is written as code page 936 bytes at
            // the path the check saves to.
            QFile page(pagePath());
            QVERIFY(page.open(QIODevice::WriteOnly));
            page.write(EncodeCodePage936(text));
        } else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + rawStep));
    }
}

void tst_DownloadController::stateTable_data()
{
    QTest::addColumn<QString>("script");
    // Each flag is '1' for enabled. For example, "1110" after a completed check means Check,
    // Antivirus and Firewall are enabled and Cancel is disabled.
    QTest::addColumn<QString>("flags"); // check, antivirus, firewall, cancel
    QTest::addColumn<QString>("status");
    // This is DownloadMode as an int. The rows expect 0 while the update page is the current
    // download and 1 after a package command, and a cancel keeps 1.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("log");    // lines added by the script
    QTest::addColumn<QStringList>("starts"); // every address handed to StartDownload

    // In scripts and expectations: AV and FW stand for the two package addresses, CHECKED for a
    // completed check of a good page, URL for the update page's address.
    struct Row
    {
        const char *name;
        const char *script;
        const char *flags;
        const char *status;
        int mode;
        // The log and starts entries use the same placeholders as the script and are expanded the
        // same way.
        std::vector<const char *> log;
        std::vector<const char *> starts;
    };
    // These status texts and the check's log line are shared by many rows and compared exactly
    // after UTF-8 decoding.
    const char *checking = "正在获取升级信息...";
    const char *waiting = "等待升级...";
    const char *visitSite = "下载出错，请访问WWW.QUARVO.NET进行升级！";
    const char *badPage = "信息有误，请访问WWW.QUARVO.NET进行升级！";
    const char *cancelled = "已取消下载！";
    // This log line is expected after "completed 500" ends a check, with the byte count shown as
    // "500b".
    const char *checkLine = "> 完成500b下载并保存到";
    // In the rounding rows, 0.125 of 100 is exactly 12.5 and shows as 13%. 0.175 as a float is
    // just below 0.175, so it shows as 17%, not 18%.
    const Row rows[] = {
        {"start-up runs the check", "", "0001", checking, 0, {}, {"URL"}},
        {"progress during the check changes nothing",
         "progress 0.5 2048",
         "0001",
         checking,
         0,
         {},
         {"URL"}},
        {"check completes", "CHECKED", "1110", waiting, 0, {checkLine}, {"URL"}},
        {"check completes, page broken, no earlier addresses",
         "page bad; completed 500",
         "1000",
         badPage,
         0,
         {checkLine},
         {"URL"}},
        {"check completes, page broken, earlier addresses kept",
         "text1 AV; page bad; completed 500",
         "1110",
         badPage,
         0,
         {checkLine},
         {"URL"}},
        {"check refused as too large: as a broken page",
         "failed 5",
         "1000",
         badPage,
         0,
         {},
         {"URL"}},
        {"check refused as too large, earlier addresses kept",
         "text1 AV; failed 5",
         "1110",
         badPage,
         0,
         {},
         {"URL"}},
        {"check completes with no bytes",
         "page good; completed 0",
         "0000",
         checking,
         0,
         {},
         {"URL"}},
        {"check completes with a negative count",
         "page good; completed -5",
         "0000",
         checking,
         0,
         {},
         {"URL"}},

        {"antivirus package starts from Text1",
         "CHECKED; av",
         "0001",
         waiting,
         1,
         {checkLine},
         {"URL", "AV"}},
        {"firewall package starts from Text2",
         "CHECKED; fw",
         "0001",
         waiting,
         1,
         {checkLine},
         {"URL", "FW"}},
        {"package progress, half rounds away from zero",
         "CHECKED; av; progress 0.125 2048",
         "0001",
         "13% of 2k",
         1,
         {checkLine},
         {"URL", "AV"}},
        {"package progress rounds the fraction as the float it is",
         "CHECKED; av; progress 0.175 40",
         "0001",
         "17% of 40b",
         1,
         {checkLine},
         {"URL", "AV"}},
        {"package progress at the end",
         "CHECKED; av; progress 1 1310720",
         "0001",
         "100% of 1.3M",
         1,
         {checkLine},
         {"URL", "AV"}},
        {"package of 5 GiB: its total in full",
         "CHECKED; av; progress 0.5 5368709120",
         "0001",
         "50% of 5G",
         1,
         {checkLine},
         {"URL", "AV"}},
        {"package completes",
         "CHECKED; av; completed 2048",
         "1110",
         "下载完成，请手动运行升级包！",
         1,
         {checkLine},
         {"URL", "AV"}},
        {"a check after a package download is handled as a check",
         "CHECKED; av; completed 2048; check; progress 0.5 2048; CHECKED",
         "1110",
         waiting,
         0,
         {checkLine, checkLine},
         {"URL", "AV", "URL"}},
        {"package with an empty address goes to the component",
         "CHECKED; text2; fw",
         "0001",
         waiting,
         1,
         {checkLine},
         {"URL", ""}},

        {"failure 1 during a package",
         "CHECKED; av; failed 1",
         "1001",
         visitSite,
         1,
         {checkLine},
         {"URL", "AV"}},
        {"failure 3 during the check", "failed 3", "1001", visitSite, 0, {}, {"URL"}},
        {"an HTTP status does not change the text",
         "failed 1 404",
         "1001",
         visitSite,
         0,
         {},
         {"URL"}},
        {"failure 2", "failed 2", "1001", "下载出错：重定向！", 0, {}, {"URL"}},
        {"failure 4", "failed 4", "1001", "下载出错：文件保存错误！", 0, {}, {"URL"}},
        {"failure 99", "failed 99", "1001", "下载出错：不明错误！", 0, {}, {"URL"}},
        {"unknown failure code", "failed 7", "1001", "下载出错：不明错误！", 0, {}, {"URL"}},

        // The addresses are the lower-cased page's; a server that tells letter case apart
        // knows the package only as the page spells it.
        {"package not found: asked once more as the page spells it",
         "CAPITALS; av; started; failed 1 404; started",
         "0001",
         waiting,
         1,
         {checkLine, "> 开始下载从AV", "> 开始下载从AVPAGE"},
         {"URL", "AV", "AVPAGE"}},
        {"firewall package found as the page spells it",
         "CAPITALS; fw; failed 1 404; completed 2048",
         "1110",
         "下载完成，请手动运行升级包！",
         1,
         {checkLine},
         {"URL", "FW", "FWPAGE"}},
        {"not found as the page spells it either: the failure shows",
         "CAPITALS; av; failed 1 404; failed 1 404",
         "1001",
         visitSite,
         1,
         {checkLine},
         {"URL", "AV", "AVPAGE"}},
        {"another HTTP failure is not asked again",
         "CAPITALS; av; failed 1 500",
         "1001",
         visitSite,
         1,
         {checkLine},
         {"URL", "AV"}},
        {"page in lower case: a 404 fails at once",
         "CHECKED; av; failed 1 404",
         "1001",
         visitSite,
         1,
         {checkLine},
         {"URL", "AV"}},
        {"a later page in lower case: no other spelling",
         "CAPITALS; check; CHECKED; av; failed 1 404",
         "1001",
         visitSite,
         1,
         {checkLine, checkLine},
         {"URL", "URL", "AV"}},
        {"a later broken page keeps the addresses and their spelling",
         "CAPITALS; check; page bad; completed 500; av; failed 1 404",
         "0001",
         badPage,
         1,
         {checkLine, checkLine},
         {"URL", "URL", "AV", "AVPAGE"}},

        {"cancel during the first check", "cancel", "1001", cancelled, 0, {}, {"URL"}},
        {"cancel looks at Text1 only", "text2 FW; cancel", "1001", cancelled, 0, {}, {"URL"}},
        {"cancel with known addresses", "text1 AV; cancel", "1111", cancelled, 0, {}, {"URL"}},
        {"cancel twice", "cancel; cancel", "1001", cancelled, 0, {}, {"URL"}},
        {"cancel keeps the package mode",
         "CHECKED; av; cancel; canceled",
         "1111",
         cancelled,
         1,
         {checkLine, "> 取消下载"},
         {"URL", "AV"}},

        {"a retry keeps the percentage and logs where it goes on",
         "CHECKED; av; progress 0.5 2048; retrying 1024; retrying 0",
         "0001",
         "50% of 2k",
         1,
         {checkLine, "> 连接中断，从第1024字节起重新下载", "> 连接中断，从第0字节起重新下载"},
         {"URL", "AV"}},

        {"a retry past 2 GiB logs its true place",
         "CHECKED; av; progress 0.5 5368709120; retrying 3221225472",
         "0001",
         "50% of 5G",
         1,
         {checkLine, "> 连接中断，从第3221225472字节起重新下载"},
         {"URL", "AV"}},

        {"log lines",
         "started; mime text/html; size 1310720; size -1",
         "0001",
         checking,
         0,
         {"> 开始下载从URL", "> MIME类型是 text/html", "> 文件大小为1.3M (1310720 bytes)",
          "> 文件大小为-1b (-1 bytes)"},
         {"URL"}},
        {"file sizes from 2 GiB on in full",
         "size 2147483648; size 5368709120",
         "0001",
         checking,
         0,
         {"> 文件大小为2G (2147483648 bytes)", "> 文件大小为5G (5368709120 bytes)"},
         {"URL"}},
    };

    // Order matters. CHECKED and CAPITALS expand first into steps. AVPAGE and FWPAGE are replaced
    // before AV and FW, because "AV" inside "AVPAGE" would otherwise become kAv followed by
    // "PAGE". For example, "CAPITALS; av" becomes "page capitals; completed 500; av".
    const auto expand = [](const char *text) {
        return QString::fromUtf8(text)
            .replace(QStringLiteral("CHECKED"), QStringLiteral("page good; completed 500"))
            .replace(QStringLiteral("CAPITALS"), QStringLiteral("page capitals; completed 500"))
            .replace(QStringLiteral("URL"), kUpdateUrl)
            .replace(QStringLiteral("AVPAGE"), kAvPage)
            .replace(QStringLiteral("FWPAGE"), kFwPage)
            .replace(QStringLiteral("AV"), kAv)
            .replace(QStringLiteral("FW"), kFw);
    };
    const auto expandAll = [&expand](const std::vector<const char *> &texts) {
        QStringList list;
        for (const char *t : texts)
            list.append(expand(t));
        return list;
    };
    // Flags are Latin-1 digits and status texts are UTF-8. The log and starts lists are expanded
    // entry by entry.
    for (const Row &r : rows)
        QTest::newRow(r.name) << expand(r.script) << QString::fromLatin1(r.flags)
                              << QString::fromUtf8(r.status) << r.mode << expandAll(r.log)
                              << expandAll(r.starts);
}

void tst_DownloadController::stateTable()
{
    QFETCH(QString, script);
    QFETCH(QString, flags);
    QFETCH(QString, status);
    QFETCH(int, mode);
    QFETCH(QStringList, log);
    QFETCH(QStringList, starts);

    // Only lines added by the script are compared, so whatever init's start-up check logged is
    // skipped.
    const qsizetype logBefore = view->log.size();
    run(script);

    QCOMPARE(view->flags(), flags);
    QCOMPARE(view->status, status);
    QCOMPARE(int(controller->DownloadMode()), mode);
    QCOMPARE(view->log.mid(logBefore), log);
    // This compares every StartDownload call since init, in order.
    QCOMPARE(dl->startedUrls, starts);
    // A "canceled" event contains the word "cancel" but is not a click, so it is subtracted. For
    // example, "CHECKED; av; cancel; canceled" expects 2 − 1 = 1 cancel.
    QCOMPARE(dl->cancels, int(script.count(QStringLiteral("cancel")) -
                              script.count(QStringLiteral("canceled"))));
}

void tst_DownloadController::packageCompletionRemovesLeftoverPage()
{
    // After "av" the page is written again, so a leftover page exists while the package downloads.
    // The package's completion must then delete it.
    run(QStringLiteral("page good; completed 500; av; page good"));
    QVERIFY(QFile::exists(pagePath()));
    const qsizetype logBefore = view->log.size();
    run(QStringLiteral("completed 4096"));
    QVERIFY(!QFile::exists(pagePath()));
    // signerKeeping is empty here, so a package completion adds no line at all.
    QCOMPARE(view->log.size(), logBefore); // no log line for a package
}

void tst_DownloadController::checkButtonRunsTheSameCheckAsStartUp()
{
    run(QStringLiteral("page good; completed 500"));
    // The notes, "V9.1", and both addresses come from the good page written before the completion.
    QCOMPARE(view->notes, std::optional<QString>(QStringLiteral("V9.1")));
    QCOMPARE(view->antivirus, kAv);
    QCOMPARE(view->firewall, kFw);
    const int clearsBefore = view->clears;
    // The pane is blank again before the check's download has even started to arrive.
    dl->onStart = [this] { QVERIFY(!view->notes); };
    // Check is enabled here because the completed check left the flags at "1110".
    run(QStringLiteral("check"));
    QCOMPARE(view->clears, clearsBefore + 1);
    QCOMPARE(view->flags(), QStringLiteral("0001"));
    QCOMPARE(view->status, QStringLiteral("正在获取升级信息..."));
    // There are two starts: the one from init and the one from this click.
    QCOMPARE(dl->startedUrls, QStringList({kUpdateUrl, kUpdateUrl}));
    QCOMPARE(dl->saveFolder, view->AppDir());
}

// The page and the package may go elsewhere than AppDir (an installed program); the user then
// learns from the status line where the package is, and a click on it shows the folder.
void tst_DownloadController::filesGoWhereTheViewSays()
{
    QTemporaryDir pages;
    QTemporaryDir packages;
    QVERIFY(pages.isValid() && packages.isValid());
    view->pageFolder = QDir::toNativeSeparators(pages.path()) + QDir::separator();
    view->packagesFolder = QDir::toNativeSeparators(packages.path()) + QDir::separator();
    const QString page = view->pageFolder + QStringLiteral("norvel.htm");

    // Cancel first, because a cancel during the start-up check leaves Check enabled ("1001"). Only
    // then does the "check" click reach cmdbegin_Click with the new folders.
    run(QStringLiteral("cancel; check"));
    QCOMPARE(dl->saveFolder, view->pageFolder);
    QFile file(page);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(EncodeCodePage936(QStringLiteral("最新官方安装程序V9.2下载 ") + kAv));
    file.close();
    // Completing the check reads the page from pageFolder, which gives the notes "V9.2", and then
    // deletes the page.
    run(QStringLiteral("completed 500"));
    QCOMPARE(view->notes, std::optional<QString>(QStringLiteral("V9.2")));
    QVERIFY(!QFile::exists(page));
    // Before a package has arrived, a click on the status line does nothing.
    controller->lblProg_Click();
    QCOMPARE(view->openedFolders, QStringList());

    run(QStringLiteral("av"));
    QCOMPARE(dl->saveFolder, view->packagesFolder);
    const QString saved = view->packagesFolder + QStringLiteral("Xav2009.exe");
    // The component reports where the package was saved. The status tool tip and the folder opened
    // on a click are expected to follow from it.
    dl->savedFile = saved;
    // An empty page is recreated here, to check that a package's completion removes a page in
    // pageFolder too.
    QVERIFY(file.open(QIODevice::WriteOnly)); // a page left over from the check
    file.close();
    run(QStringLiteral("completed 2048"));
    QCOMPARE(view->status, QStringLiteral("下载完成，请手动运行升级包！"));
    QCOMPARE(view->statusToolTip, saved);
    QVERIFY(!QFile::exists(page));
    controller->lblProg_Click();
    // The opened folder is the package's folder, without its trailing separator.
    QCOMPARE(view->openedFolders, QStringList{QDir::cleanPath(packages.path())});

    // A new command: the status line no longer speaks of that package.
    run(QStringLiteral("fw"));
    // Firewall is enabled after the package completed ("1110"), and starting it clears the tool
    // tip.
    QCOMPARE(view->statusToolTip, QString());
    controller->lblProg_Click();
    // The count stays at the one folder opened earlier.
    QCOMPARE(view->openedFolders.size(), 1);
}

// The addresses come from the page; the names the files get never do. Only the page is held to
// the page's size limit.
void tst_DownloadController::eachFileIsSavedUnderItsOwnName()
{
    // Neither address ends in the name the package is saved under. The expected names come from
    // the controller, not from these addresses.
    const QString hiddenAv = QStringLiteral("http://download.norvel.com/x/.bashrc?Xav2009.exe");
    const QString programFw = QStringLiteral("http://download.norvel.com/norvel-dl-window.so");
    // Each "cancel" re-enables the buttons ("1111" once Text1 is set), so the next "av", "fw" or
    // "check" click reaches the controller.
    run(QStringLiteral("text1 ") + hiddenAv + QStringLiteral("; text2 ") + programFw +
        QStringLiteral("; cancel; av; cancel; fw; cancel; check"));
    QCOMPARE(dl->startedUrls, QStringList({kUpdateUrl, hiddenAv, programFw, kUpdateUrl}));
    QCOMPARE(dl->startedNames,
             QStringList({QStringLiteral("norvel.htm"), QStringLiteral("Xav2009.exe"),
                          QStringLiteral("Xfw2009.exe"), QStringLiteral("norvel.htm")}));
    const qint64 pageLimit = InfoPageFormat::MaxPageBytes;
    // Only the two page starts carry the page limit, and the package starts carry -1.
    QCOMPARE(dl->startedLimits, QList<qint64>({pageLimit, -1, -1, pageLimit}));
}

// The status line keeps the window's text whatever the cause; the cause goes to the log, and only
// when the component knows one.
void tst_DownloadController::failureCauseGoesToTheLogOnly()
{
    dl->failureCause = QStringLiteral("connection refused");
    // This fails the start-up check, which is still running.
    run(QStringLiteral("failed 1"));
    QCOMPARE(view->status, QStringLiteral("下载出错，请访问WWW.QUARVO.NET进行升级！"));
    // The cause appears as the last log line, prefixed with "> ".
    QCOMPARE(view->log.constLast(), QStringLiteral("> connection refused"));

    dl->failureCause.clear();
    view->log.clear();
    // "check" is clickable because a failure leaves Check enabled ("1001").
    run(QStringLiteral("check; failed 4"));
    QCOMPARE(view->status, QStringLiteral("下载出错：文件保存错误！"));
    // contains() compares whole lines, so it detects a line that is only "> ", which would be an
    // empty cause logged.
    QVERIFY2(!view->log.contains(QStringLiteral("> ")), qPrintable(view->log.join(u'|')));
}

// A package that was not put in place (a refused signature, for one): the status line's tool tip
// names the cause, and the line opens no folder, whatever a package saved before had made of it.
void tst_DownloadController::failedPackageOpensNoFolder()
{
    QTemporaryDir packages;
    view->packagesFolder = packages.path() + QDir::separator();
    // The first "check" is ignored, because init's check is still running with Check disabled.
    // "completed 500" then ends that same check.
    run(QStringLiteral("check; page good; completed 500; av"));
    dl->savedFile = view->packagesFolder + QStringLiteral("Xav2009.exe");
    run(QStringLiteral("completed 2048"));
    // A successful package with a saved file makes the status line open its folder.
    QVERIFY(view->statusOpensFolder);

    dl->failureCause = QStringLiteral("not signed by Quarvo Test Ltd; signed by Other Soft Ltd");
    // Firewall is enabled after the antivirus package completed, and its failure should turn the
    // folder link off again.
    run(QStringLiteral("fw; failed 1"));
    QCOMPARE(view->status, QStringLiteral("下载出错，请访问WWW.QUARVO.NET进行升级！"));
    QCOMPARE(view->statusToolTip, dl->failureCause);
    QVERIFY(!view->statusOpensFolder);
    controller->lblProg_Click();
    QCOMPARE(view->openedFolders, QStringList());
}

// Where a package's signer is kept, or why it could not be, goes to the log with the package's
// name; nothing is said where nothing is kept.
void tst_DownloadController::signerKeepingGoesToTheLog()
{
    // This leaves the antivirus package running so that its completion below reads signerKeeping.
    run(QStringLiteral("check; page good; completed 500; av"));
    dl->signerKeeping =
        QStringLiteral("signed by Quarvo Test Ltd, not kept: /cfg/signers cannot be "
                       "written (Read-only file system)");
    view->log.clear();
    run(QStringLiteral("completed 2048"));
    // The expected line is "> ", then the package's saved name, a colon, and the component's text.
    QCOMPARE(view->log, QStringList{QStringLiteral("> Xav2009.exe: ") + dl->signerKeeping});

    dl->signerKeeping.clear();
    view->log.clear();
    // Firewall is enabled after the antivirus completion ("1110").
    run(QStringLiteral("fw; completed 2048"));
    QCOMPARE(view->log, QStringList());
}

// The controller is tested without widgets, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(tst_DownloadController)
#include "tst_downloadcontroller.moc"
