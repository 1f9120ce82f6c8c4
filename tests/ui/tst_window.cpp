/*
 * Checks the downloader's main window from the outside. Before each test function, init builds a
 * fresh frmDLTest from testConfig() and collects its controls through windowControlsAfterStartUp,
 * failing at once if any control is missing. Cleanup deletes that window afterwards. The controls
 * test compares each control with a table. Other tests cover the fixed caption and size, controls
 * placed below the client area, the clipped notes pane, the log's scrolling, the two clickable
 * links and a screen capture after a full check. The constructor starts the check, so tests
 * needing a quiet log first wait for the check button.
 */
#include "QuietDL.h"
#include "TestConfig.h"
#include "UrlCatcher.h"
#include "WindowControls.h"
#include "ui/AppDir.h"
#include "ui/ClickLabel.h"
#include "ui/WebBrowser.h"
#include "ui/bkDLControl.h"
#include "ui/dcButton.h"
#include "ui/frmDLTest.h"

#include <QDesktopServices>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

// Qt Test runs init before and cleanup after every test function and every data row, so window and
// ui always describe a window no earlier test has touched.
class tst_Window : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void windowIsFixedWithExactCaption();
    void hiddenControlsStayBelowClientArea();
    void notesPaneShowsOnlyInnerStrip();
    void checkButtonDisabledBeforeFirstShow();
    void linksDrawTheirTextWithoutADocument();

    void trailingSeparator_data();
    void trailingSeparator();
    void appDirIsExecutableFolder();

    void addLogPrefixesAndKeepsText();
    void addLogScrollsAfterSeventeenRows();

    void homePageLinkOpensBrowser();
    void exitLinkClosesWindow();

    void screenshotAfterACheck();

private:
    // Owned here: created in init, deleted and reset to null in cleanup.
    frmDLTest *window = nullptr;
    // Filled from window in init; its pointers are only usable until cleanup deletes that window.
    WindowControls ui; // the window's controls
};

void tst_Window::init()
{
    window = new frmDLTest(testConfig());
    ui = windowControlsAfterStartUp(*window);
    // The missing names are joined with spaces, so a failure lists every control
    // windowControlsAfterStartUp could not find, not just the first.
    QVERIFY2(ui.missing.isEmpty(), qPrintable(ui.missing.join(QLatin1Char(' '))));
}

void tst_Window::cleanup()
{
    delete window;
    window = nullptr;
}

void tst_Window::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("textColor"); // invalid: the platform's default
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<int>("alignment");

    // Rows with this colour make controls() compare against the window's own text colour, so such
    // a label must not set a colour of its own.
    const QColor none;
    const QColor blue(0, 0, 255);
    const QColor white(255, 255, 255);
    // Alignment travels as an int so it fits a test column; non-label rows give 0, a value
    // controls() never reads for them.
    const int left = int(Qt::AlignLeft | Qt::AlignVCenter);
    const int centre = int(Qt::AlignCenter);
    struct Row
    {
        const char *name;
        QRect geometry;
        const char *text;
        QColor color;
        const char *toolTip;
        int alignment;
    };
    // Each row becomes one data row named after its control, and that name must also be a key in
    // the map controls() builds.
    const Row rows[] = {
        {"Label1", {112, 80, 65, 17}, "最新版本：", none, "", left},
        {"Label2", {112, 128, 73, 17}, "升级进度：", none, "", left},
        {"lblProg", {184, 128, 241, 17}, "正在获取升级信息...", blue, "", left}, // start-up's check
        {"Label3", {16, 208, 65, 17}, "Quarvo安全网", white, "下载更新", left},
        {"Label4", {16, 232, 73, 17}, "2009.08.07", white, "", left},
        {"lblexit", {376, 240, 49, 17}, "退 出>>", blue, "关闭程序", centre},
        {"cmdbegin", {112, 208, 65, 23}, "检 测", none, "", 0},
        {"cmdupdate", {192, 208, 65, 23}, "Norvel升级", none, "", 0},
        {"cmdrfwupdate", {272, 208, 73, 25}, "防火墙升级", none, "", 0},
        {"cmdCancel", {360, 208, 65, 23}, "取 消", none, "", 0},
        {"DL", {112, 160, 313, 7}, "", none, "", 0},
        {"Picture1", {176, 72, 209, 33}, "", none, "", 0},
        {"web1", {-16, -8, 241, 73}, "", none, "", 0},
    };
    // Names are ASCII while texts and tool tips are UTF-8 literals, hence the two different
    // conversions.
    for (const Row &r : rows)
        QTest::newRow(r.name) << QString::fromLatin1(r.name) << r.geometry
                              << QString::fromUtf8(r.text) << r.color
                              << QString::fromUtf8(r.toolTip) << r.alignment;
}

void tst_Window::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QColor, textColor);
    QFETCH(QString, toolTip);
    QFETCH(int, alignment);

    // Maps each row name to its control; a name missing here makes value() return nullptr, which
    // the QVERIFY below catches.
    const QHash<QString, QWidget *> byName = {
        {QStringLiteral("Label1"), ui.Label1},
        {QStringLiteral("Label2"), ui.Label2},
        {QStringLiteral("lblProg"), ui.lblProg},
        {QStringLiteral("Label3"), ui.Label3},
        {QStringLiteral("Label4"), ui.Label4},
        {QStringLiteral("lblexit"), ui.lblexit},
        {QStringLiteral("cmdbegin"), ui.cmdbegin},
        {QStringLiteral("cmdupdate"), ui.cmdupdate},
        {QStringLiteral("cmdrfwupdate"), ui.cmdrfwupdate},
        {QStringLiteral("cmdCancel"), ui.cmdCancel},
        {QStringLiteral("DL"), ui.DL},
        {QStringLiteral("Picture1"), ui.Picture1},
        {QStringLiteral("web1"), ui.web1},
    };
    QWidget *control = byName.value(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(control->toolTip(), toolTip);

    // qobject_cast picks the checks by the control's real type; a control that is neither a QLabel
    // nor a dcButton is checked for geometry and tool tip only.
    if (auto *label = qobject_cast<QLabel *>(control)) {
        QCOMPARE(label->text(), text);
        QVERIFY(!label->wordWrap());
        QVERIFY(!label->autoFillBackground()); // the background picture shows around the text
        QCOMPARE(int(label->alignment()), alignment);
        // With no colour in the row, the label must inherit the window's WindowText colour.
        if (textColor.isValid())
            QCOMPARE(label->palette().color(QPalette::WindowText), textColor);
        else
            QCOMPARE(label->palette().color(QPalette::WindowText),
                     window->palette().color(QPalette::WindowText));
    }
    if (auto *button = qobject_cast<dcButton *>(control)) {
        QCOMPARE(button->text(), text);
        // backColor is static, one colour shared by every dcButton, so each button row checks the
        // same value.
        QCOMPARE(dcButton::backColor(), QColor(246, 243, 224));
        QCOMPARE(button->font(), window->font()); // the window chooses the fonts
    }
}

void tst_Window::windowIsFixedWithExactCaption()
{
    // The match is exact, so the double space before the dash and the trailing space must both
    // stay.
    QCOMPARE(window->windowTitle(),
             QStringLiteral("Norvel2009升级包下载器 2.0  — Quarvo安全网 制作 "));
    QCOMPARE(window->size(), QSize(447, 262));
    // Equal minimum and maximum sizes make the size fixed.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    const Qt::WindowFlags flags = window->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!window->windowIcon().isNull());

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // resize is clamped between the minimum and maximum size, so asking for 800 x 600 once shown
    // must still leave 447 x 262.
    window->resize(800, 600);
    QCOMPARE(window->size(), QSize(447, 262));
}

void tst_Window::hiddenControlsStayBelowClientArea()
{
    for (QWidget *hidden : {static_cast<QWidget *>(ui.Text1), static_cast<QWidget *>(ui.Text2),
                            static_cast<QWidget *>(ui.lstOut)}) {
        // The window is 262 high, so each top here (296, 336, 368) lies outside the client area.
        QVERIFY(hidden->geometry().top() >= window->height());
        QVERIFY(hidden->isVisibleTo(window)); // in place, just out of sight
    }
    QCOMPARE(ui.Text1->geometry(), QRect(32, 296, 393, 33));
    QCOMPARE(ui.Text2->geometry(), QRect(32, 336, 393, 33));
    QCOMPARE(ui.lstOut->geometry(), QRect(136, 368, 289, 62));
    QVERIFY(ui.Text1->toPlainText().isEmpty());
    QVERIFY(ui.Text2->toPlainText().isEmpty());
}

void tst_Window::notesPaneShowsOnlyInnerStrip()
{
    // The browser's visible part is where it overlaps its frame: 209 x 33 at 176, 72.
    const QRect browserInWindow(ui.web1->mapTo(window, QPoint(0, 0)), ui.web1->size());
    // web1 sits at -16, -8 inside Picture1, which is at 176, 72: 176 - 16 = 160 and 72 - 8 = 64.
    QCOMPARE(browserInWindow, QRect(160, 64, 241, 73));
    // The browser reaches x 401 and y 137, past Picture1's right edge 385 and bottom 105, so the
    // visible part is exactly Picture1's own rectangle.
    QCOMPARE(browserInWindow.intersected(ui.Picture1->geometry()), QRect(176, 72, 209, 33));
    QCOMPARE(ui.web1->parentWidget(), ui.Picture1);
}

void tst_Window::checkButtonDisabledBeforeFirstShow()
{
    // Start-up has run when the constructor returns, before anything was shown.
    QVERIFY(!window->isVisible());
    // The start-up check is still under way, so the check button is off; later tests wait for it
    // with QTRY_VERIFY.
    QVERIFY(!ui.cmdbegin->isEnabled());
    // The browser starts silent, with a blank page already loaded as its document.
    QVERIFY(ui.web1->Silent());
    QVERIFY(ui.web1->Document());
    QCOMPARE(ui.web1->Document()->url(), QUrl(QStringLiteral("about:blank")));
}

// The two links take the focus with Tab, yet lay out no text document of their own for the first
// frame (a label that takes the focus gets one): their plain line is drawn the same without.
void tst_Window::linksDrawTheirTextWithoutADocument()
{
    // Qt's offscreen platform on Windows finds no font at all (it looks in Qt's own folder):
    // every character is a placeholder box there, which the two ways draw apart.
    if (QFontDatabase::families().isEmpty())
        QSKIP("no font at all on this platform: the texts are placeholder boxes");
    // Shown first, so both grabs below come from the same shown, laid-out window.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QList<QLabel *> links{ui.Label3, ui.lblexit};
    for (QLabel *link : links) {
        QCOMPARE(link->focusPolicy(), Qt::TabFocus);
        // No QTextDocument child means the label draws its plain line directly.
        QVERIFY2(!link->findChild<QTextDocument *>(), qPrintable(link->objectName()));
    }
    // Image taken while neither link has a document, to compare with one taken after both get one.
    const QImage without = window->grab().toImage();
    for (QLabel *link : links) {
        link->setTextFormat(Qt::RichText); // made again as plain text: now with a document
        link->setTextFormat(Qt::PlainText);
        QVERIFY2(link->findChild<QTextDocument *>(), qPrintable(link->objectName()));
    }
    const QImage with = window->grab().toImage();
    QCOMPARE(with.size(), without.size());
    // A default QRect is null; each differing pixel is united into it, so it ends as the bounding
    // box of all differences, or stays null when the images match.
    QRect differ;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (with.pixel(x, y) != without.pixel(x, y))
                differ |= QRect(x, y, 1, 1);
        }
    }
    QVERIFY2(differ.isNull(), qPrintable(QStringLiteral("pixels differ in %1,%2 %3x%4")
                                             .arg(differ.x())
                                             .arg(differ.y())
                                             .arg(differ.width())
                                             .arg(differ.height())));
}

void tst_Window::trailingSeparator_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    const QString sep = QDir::separator();
    // Input uses '/' and expected values are made native, so on Windows '/opt/tools' must come
    // back as '\opt\tools\'.
    QTest::newRow("folder") << QStringLiteral("/opt/tools")
                            << QDir::toNativeSeparators(QStringLiteral("/opt/tools/"));
    // A root already ends in a separator, so none is added: '/' gives just the native separator.
    QTest::newRow("root") << QStringLiteral("/") << sep;
    QTest::newRow("already ends in one")
        << QStringLiteral("/opt/tools/") << QDir::toNativeSeparators(QStringLiteral("/opt/tools/"));
#ifdef Q_OS_WIN
    // Windows-only forms: a drive root keeps its single backslash, a drive folder gains one.
    QTest::newRow("drive root") << QStringLiteral("C:\\") << QStringLiteral("C:\\");
    QTest::newRow("drive folder") << QStringLiteral("C:\\Tools") << QStringLiteral("C:\\Tools\\");
#endif
}

void tst_Window::trailingSeparator()
{
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    QCOMPARE(withTrailingSeparator(folder), expected);
}

void tst_Window::appDirIsExecutableFolder()
{
    // AppDir must be the executable's folder in native form with exactly one separator at the end;
    // the next check rules out a doubled one.
    const QString dir = window->AppDir();
    QCOMPARE(dir,
             QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator());
    QVERIFY(!dir.endsWith(QString(QDir::separator()) + QDir::separator()));
}

void tst_Window::addLogPrefixesAndKeepsText()
{
    // Waits for the start-up check to finish, so none of its log lines lands after the clear.
    QTRY_VERIFY(ui.cmdbegin->isEnabled());
    ui.lstOut->clear();
    // An empty message still adds a row, holding only the prefix '> '.
    window->AddLog(QString());
    window->AddLog(QStringLiteral("  开始下载从 http://x/y  "));
    QCOMPARE(ui.lstOut->count(), 2);
    QCOMPARE(ui.lstOut->item(0)->text(), QStringLiteral("> "));
    // Leading and trailing spaces of the message are kept after the prefix.
    QCOMPARE(ui.lstOut->item(1)->text(), QStringLiteral(">   开始下载从 http://x/y  "));
}

void tst_Window::addLogScrollsAfterSeventeenRows()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Start with an empty log once start-up's check (to a dead port) has said all it will.
    QTRY_VERIFY(ui.cmdbegin->isEnabled());
    ui.lstOut->clear();
    QCOMPARE(window->logTopRow(), 0);

    // Rows 0 to 17 fit below top row 0; row 18 makes row 2 the top row.
    for (int i = 0; i <= 17; ++i) {
        window->AddLog(QString::number(i));
        // A new row moves the top only when its index exceeds top + 17, and then by 2: row 18 > 0
        // + 17 gives 2, row 20 > 2 + 17 gives 4.
        QCOMPARE(window->logTopRow(), 0);
    }
    window->AddLog(QStringLiteral("18"));
    QCOMPARE(window->logTopRow(), 2);

    // With the top at 2, row 19 = 2 + 17 stays put; row 20 moves the top to 4.
    window->AddLog(QStringLiteral("19"));
    QCOMPARE(window->logTopRow(), 2);
    window->AddLog(QStringLiteral("20"));
    QCOMPARE(window->logTopRow(), 4);
    // 21 rows in all: scrolling only moved the view and dropped no row.
    QCOMPARE(ui.lstOut->count(), 21);
}

void tst_Window::homePageLinkOpensBrowser()
{
    // While registered, catcher receives every http URL handed to QDesktopServices through its
    // open slot, in place of a real browser.
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // The point 10, 8 lies inside the 65 x 17 label.
    QTest::mouseClick(ui.Label3, Qt::LeftButton, {}, QPoint(10, 8));
    // Unregistered right after the click, before catcher is destroyed at the end of the function,
    // so no handler outlives it.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("http://www.quarvo.net/"))});
#ifdef Q_OS_WIN
    // On Windows the catcher also records the show command the link asked for, which must be a
    // maximized window.
    QCOMPARE(catcher.showCommands, QList<int>{SW_SHOWMAXIMIZED});
#endif
    // Opening the home page leaves the downloader window open.
    QVERIFY(window->isVisible());
}

void tst_Window::exitLinkClosesWindow()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::mouseClick(ui.lblexit, Qt::LeftButton, {}, QPoint(10, 8));
    // The click must hide the window; the object itself is still deleted by cleanup.
    QVERIFY(!window->isVisible());
}

// The window as the user sees it after a check, taken from the screen and left for the log:
// the client area at its fixed size, the background art drawn (many colours, not one) and the
// notes in their pane. Only platforms that draw on a screen can be captured.
void tst_Window::screenshotAfterACheck()
{
    // A window of its own, given a QuietDL, so the fixture's window from init plays no part; it is
    // destroyed when the function returns.
    frmDLTest checked(testConfig(), new QuietDL);
    const WindowControls controls = windowControlsAfterStartUp(checked);
    checked.show();
    QVERIFY(QTest::qWaitForWindowExposed(&checked));
    // completeCheck drives a check to its end; the notes then reach the browser pane, which the
    // QTRY_VERIFY waits for.
    QVERIFY(completeCheck(checked));
    QTRY_VERIFY(controls.web1->toPlainText().contains(QStringLiteral("Ver21.0(2009)")));
    QTest::qWait(300); // the pane paints after its document is written

    // Grabbed from the screen rather than rendered, so the image shows what the platform actually
    // drew.
    const QImage shot = checked.screen()->grabWindow(checked.winId()).toImage();
    if (QGuiApplication::platformName() == QLatin1String("offscreen") || shot.isNull())
        QSKIP("this platform shows no screen to take a picture of");
    const QString file = QDir::temp().filePath(
        QStringLiteral("norvel-dl-window-%1.png").arg(QGuiApplication::platformName()));
    QVERIFY(shot.save(file));
    qInfo("screenshot: %s", qPrintable(QDir::toNativeSeparators(file)));
    // The image is in device pixels; dividing by the ratio gives the logical size, which must be
    // the fixed 447 x 262.
    QCOMPARE(shot.size() / shot.devicePixelRatio(), QSize(447, 262));
    QSet<QRgb> colours;
    // Sampling every 7th pixel each way keeps the set small; more than 50 distinct colours shows
    // the background art was drawn.
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            colours.insert(shot.pixel(x, y));
    QVERIFY2(colours.size() > 50, "the picture is nearly one colour: nothing was drawn");
}

// QTEST_MAIN creates a full QApplication, which widgets need.
QTEST_MAIN(tst_Window)
#include "tst_window.moc"
