#include "MissingPart.h"
#include "QuietDL.h"
#include "TestConfig.h"
#include "WindowControls.h"
#include "controller/DownloadController.h"
#include "ui/ClickLabel.h"
#include "ui/WebBrowser.h"
#include "ui/WindowFonts.h"
#include "ui/dcButton.h"
#include "ui/frmDLTest.h"

#include <QFontInfo>
#include <QPlainTextEdit>
#include <QTest>
#include <functional>

// Every text the window shows by itself fits its control in the window's own font: the fixed
// texts, and every status message with the default maker host.
class tst_TextFit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void textFitsControl_data();
    void textFitsControl();
    void notesClearThePaneTopEdge();

private:
    frmDLTest *window = nullptr;
};

// Puts the window in a state and returns the control whose text is to be measured.
using Setup = std::function<QWidget *(frmDLTest &, const WindowControls &)>;
Q_DECLARE_METATYPE(Setup)

namespace {

// A control of the window as it is after start-up.
template <typename Control> Setup member(Control *WindowControls::*control)
{
    return [control](frmDLTest &, const WindowControls &ui) -> QWidget * { return ui.*control; };
}

Setup status(std::function<void(frmDLTest &, const WindowControls &)> steps)
{
    return [steps](frmDLTest &w, const WindowControls &ui) -> QWidget * {
        steps(w, ui);
        return ui.lblProg;
    };
}

// The width a text may take in a control: a label's contents, a button inside its frame.
int room(QWidget *control)
{
    if (qobject_cast<dcButton *>(control))
        return control->width() - 2;
    return control->contentsRect().width();
}

QString textOf(QWidget *control)
{
    if (auto *label = qobject_cast<QLabel *>(control))
        return label->text();
    if (auto *button = qobject_cast<dcButton *>(control))
        return button->text();
    return {};
}

} // namespace

void tst_TextFit::init()
{
    if (!WindowFonts::hasLayoutFace())
        SKIP_FOR_MISSING_PART(QStringLiteral(
            "No face with the window's metrics is installed (Debian: fonts-noto-cjk)"));
    window = new frmDLTest(testConfig(), new QuietDL);
}

void tst_TextFit::cleanup()
{
    delete window;
    window = nullptr;
}

void tst_TextFit::textFitsControl_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("expected"); // the text the setup must have produced

    QTest::newRow("Label1") << member(&WindowControls::Label1) << QStringLiteral("最新版本：");
    QTest::newRow("Label2") << member(&WindowControls::Label2) << QStringLiteral("升级进度：");
    QTest::newRow("Label3") << member(&WindowControls::Label3) << QStringLiteral("Quarvo安全网");
    QTest::newRow("Label4") << member(&WindowControls::Label4) << QStringLiteral("2009.08.07");
    QTest::newRow("lblexit") << member(&WindowControls::lblexit) << QStringLiteral("退 出>>");
    QTest::newRow("cmdbegin") << member(&WindowControls::cmdbegin) << QStringLiteral("检 测");
    QTest::newRow("cmdupdate") << member(&WindowControls::cmdupdate)
                               << QStringLiteral("Norvel升级");
    QTest::newRow("cmdrfwupdate") << member(&WindowControls::cmdrfwupdate)
                                  << QStringLiteral("防火墙升级");
    QTest::newRow("cmdCancel") << member(&WindowControls::cmdCancel) << QStringLiteral("取 消");

    // The status line, each message brought about by the window's own commands and events.
    QTest::newRow("checking") << status([](frmDLTest &, const WindowControls &) {})
                              << QStringLiteral("正在获取升级信息...");
    QTest::newRow("waiting") << status([](frmDLTest &w, const WindowControls &) {
        QVERIFY(completeCheck(w));
    }) << QStringLiteral("等待升级...");
    QTest::newRow("page unusable")
        << status([](frmDLTest &, const WindowControls &ui) { emit ui.DL->Completed(500); })
        << QString(); // the phrasing is checked elsewhere
    const struct
    {
        const char *name;
        int code;
    } failures[] = {
        {"cannot download", 1}, {"redirect", 2}, {"no bytes", 3}, {"save error", 4}, {"other", 99}};
    for (const auto &f : failures) {
        const int code = f.code;
        QTest::newRow((QByteArray("failed: ") + f.name).constData())
            << status(
                   [code](frmDLTest &, const WindowControls &ui) { emit ui.DL->Failed(code, 0); })
            << QString();
    }
    // The widest progress text: a full percentage and a size with three digits and a decimal.
    QTest::newRow("progress") << status([](frmDLTest &w, const WindowControls &ui) {
        w.controller().cmdupdate_Click();
        emit ui.DL->Progress(1.0f, 536714240);
    }) << QStringLiteral("100% of 511.9M");
    QTest::newRow("package completed") << status([](frmDLTest &w, const WindowControls &ui) {
        w.controller().cmdupdate_Click();
        emit ui.DL->Completed(500);
    }) << QStringLiteral("下载完成，请手动运行升级包！");
    QTest::newRow("cancelled") << status([](frmDLTest &w, const WindowControls &) {
        w.controller().cmdCancel_Click();
    }) << QStringLiteral("已取消下载！");
}

void tst_TextFit::textFitsControl()
{
    QFETCH(Setup, setup);
    QFETCH(QString, expected);

    QWidget *control = setup(*window, WindowControls(*window));
    QVERIFY(control);
    const QString text = textOf(control);
    QVERIFY(!text.isEmpty());
    if (!expected.isEmpty())
        QCOMPARE(text, expected);

    const int advance = QFontMetrics(control->font()).horizontalAdvance(text);
    qInfo("%s: %d of %d pixels in %s %dpx", qPrintable(text), advance, room(control),
          qPrintable(QFontInfo(control->font()).family()), QFontInfo(control->font()).pixelSize());
    QVERIFY2(advance <= room(control),
             qPrintable(QStringLiteral("\"%1\" is %2 pixels wide, its control has %3")
                            .arg(text)
                            .arg(advance)
                            .arg(room(control))));
}

void tst_TextFit::notesClearThePaneTopEdge()
{
    // Ink of the notes begins a few pixels below the pane's top edge, clear of it, and well
    // above the middle.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->ShowNotes(QStringLiteral("最新版本Ver21.0(2009)"));
    const QImage pane = WindowControls(*window).Picture1->grab().toImage();
    const auto inkInRow = [&pane](int y) {
        for (int x = 0; x < pane.width(); ++x) {
            if (qGray(pane.pixel(x, y)) < 160)
                return true;
        }
        return false;
    };
    int firstInk = -1;
    for (int y = 0; y < pane.height() && firstInk < 0; ++y)
        firstInk = inkInRow(y) ? y : -1;
    QVERIFY2(firstInk >= 3, qPrintable(QStringLiteral("first ink on row %1").arg(firstInk)));
    QVERIFY2(firstInk <= 10, qPrintable(QStringLiteral("first ink on row %1").arg(firstInk)));
}

QTEST_MAIN(tst_TextFit)
#include "tst_textfit.moc"
