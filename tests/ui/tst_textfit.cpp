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

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>
#include <QtMath>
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
    void notesLieInsideTheVisiblePane_data();
    void notesLieInsideTheVisiblePane();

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
        << status([](frmDLTest &, const WindowControls &ui) { emit ui.DL->Completed64(500); })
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
        emit ui.DL->Progress64(1.0f, 536714240);
    }) << QStringLiteral("100% of 511.9M");
    QTest::newRow("package completed") << status([](frmDLTest &w, const WindowControls &ui) {
        w.controller().cmdupdate_Click();
        emit ui.DL->Completed64(500);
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
    firstInk = qFloor(firstInk / pane.devicePixelRatio()); // in the window's pixels
    QVERIFY2(firstInk >= 3, qPrintable(QStringLiteral("first ink on row %1").arg(firstInk)));
    QVERIFY2(firstInk <= 10, qPrintable(QStringLiteral("first ink on row %1").arg(firstInk)));
}

void tst_TextFit::notesLieInsideTheVisiblePane_data()
{
    QTest::addColumn<QString>("notes");
    // As the sample server's page gives them.
    QTest::newRow("sample page") << QStringLiteral(
        "<font color=#c00000><b>V21.0.2009.1213</b></font> 病毒库 2009-12-13 ");
    // Wider than the pane: it wraps to a second line, the link with it.
    QTest::newRow("wide line") << QStringLiteral(
        "V21.0.2009.1213 最新版本说明请见 <a href=\"http://127.0.0.1:1/n.htm\">"
        "http://127.0.0.1:1/n.htm</a>");
    // A line with no place to break, left-aligned as a page followed in the pane may set it.
    QTest::newRow("unbroken line")
        << QStringLiteral("</FONT></center><p align=left>VVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVV</p>");
}

void tst_TextFit::notesLieInsideTheVisiblePane()
{
    // The pane's frame shows part of the browser; every inked pixel of the notes lies inside
    // that part, clear of its edges, so that nothing is cut.
    QFETCH(QString, notes);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const WindowControls ui(*window);
    window->ShowNotes(notes);
    QVERIFY(!ui.web1->toPlainText().trimmed().isEmpty());

    // The browser drawn whole, frame included; only its viewport paints text.
    const QImage browser = ui.web1->grab().toImage();
    const qreal ratio = browser.devicePixelRatio();
    const QRect visible(ui.web1->mapFrom(ui.Picture1, QPoint(0, 0)), ui.Picture1->size());
    const QRect inside(QPoint(qCeil(visible.left() * ratio), qCeil(visible.top() * ratio)),
                       QPoint(qFloor((visible.right() + 1) * ratio) - 1,
                              qFloor((visible.bottom() + 1) * ratio) - 1));
    const QRgb paper = ui.web1->viewport()->palette().color(QPalette::Base).rgb();
    QRect ink;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (qAbs(qGray(browser.pixel(x, y)) - qGray(paper)) > 60)
                ink |= QRect(x, y, 1, 1);
        }
    }
    QVERIFY(!ink.isEmpty());
    // A text cut by the frame inks the very first or last row or column the frame shows.
    const QRect clear = inside.adjusted(1, 1, -1, -1);
    QVERIFY2(clear.contains(ink),
             qPrintable(QStringLiteral("ink (%1,%2)-(%3,%4), shown (%5,%6)-(%7,%8)")
                            .arg(ink.left())
                            .arg(ink.top())
                            .arg(ink.right())
                            .arg(ink.bottom())
                            .arg(inside.left())
                            .arg(inside.top())
                            .arg(inside.right())
                            .arg(inside.bottom())));
    // And nothing of the text is laid out outside what the frame shows.
    const QRect laidOut = ui.web1->document()
                              ->documentLayout()
                              ->frameBoundingRect(ui.web1->document()->rootFrame())
                              .toAlignedRect();
    QVERIFY2(laidOut.width() <= ui.web1->viewport()->width(),
             qPrintable(QStringLiteral("laid out %1 wide in %2")
                            .arg(laidOut.width())
                            .arg(ui.web1->viewport()->width())));
}

QTEST_MAIN(tst_TextFit)
#include "tst_textfit.moc"
