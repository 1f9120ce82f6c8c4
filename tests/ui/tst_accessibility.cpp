#include "QuietDL.h"
#include "TestConfig.h"
#include "TestServer.h"
#include "WindowControls.h"
#include "ui/ClickLabel.h"
#include "ui/WebBrowser.h"
#include "ui/bkDLControl.h"
#include "ui/dcButton.h"
#include "ui/frmDLTest.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// What a screen reader learns of the window, through Qt's accessibility interfaces (the
// platform's bridge passes on what these say).
class tst_Accessibility : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void stripIsAProgressBarThatFollowsTheDownload();
    void hiddenStoreIsNotExposed();
    void linkPressActionClicks();
    void notesPaneIsADocumentWithLinks();

private:
    QAccessibleInterface *of(QObject *object) const
    {
        return QAccessible::queryAccessibleInterface(object);
    }

    frmDLTest *window = nullptr;
    WindowControls ui; // the window's controls
};

using Pick = QWidget *(*)(frmDLTest &, const WindowControls &);
Q_DECLARE_METATYPE(Pick)

void tst_Accessibility::init()
{
    window = new frmDLTest(testConfig(), new QuietDL);
    ui = windowControlsAfterStartUp(*window);
    QVERIFY2(ui.missing.isEmpty(), qPrintable(ui.missing.join(u' ')));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void tst_Accessibility::cleanup()
{
    delete window;
    window = nullptr;
}

void tst_Accessibility::controls_data()
{
    QTest::addColumn<Pick>("pick");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");

    QTest::newRow("window") << Pick([](frmDLTest &w, const WindowControls &) -> QWidget * {
        return &w;
    }) << int(QAccessible::Window)
                            << QStringLiteral("Norvel2009升级包下载器 2.0  — Quarvo安全网 制作 ")
                            << QString();
    QTest::newRow("notes pane") << Pick([](frmDLTest &, const WindowControls &c) -> QWidget * {
        return c.web1;
    }) << int(QAccessible::Document)
                                << QStringLiteral("最新版本：") << QString();
    QTest::newRow("strip") << Pick([](frmDLTest &, const WindowControls &c) -> QWidget * {
        return c.DL;
    }) << int(QAccessible::ProgressBar)
                           << QStringLiteral("升级进度：") << QString();
    QTest::newRow("status line") << Pick([](frmDLTest &, const WindowControls &c) -> QWidget * {
        return c.lblProg;
    }) << int(QAccessible::StatusBar)
                                 << QStringLiteral("正在获取升级信息...") << QString();
    QTest::newRow("home-page link")
        << Pick([](frmDLTest &, const WindowControls &c) -> QWidget * { return c.Label3; })
        << int(QAccessible::Link) << QStringLiteral("Quarvo安全网") << QStringLiteral("下载更新");
    QTest::newRow("exit link") << Pick([](frmDLTest &, const WindowControls &c) -> QWidget * {
        return c.lblexit;
    }) << int(QAccessible::Link)
                               << QStringLiteral("退 出>>") << QStringLiteral("关闭程序");
    QTest::newRow("check button") << Pick([](frmDLTest &, const WindowControls &c) -> QWidget * {
        return c.cmdbegin;
    }) << int(QAccessible::Button) << QStringLiteral("检 测")
                                  << QString();
}

void tst_Accessibility::controls()
{
    QFETCH(Pick, pick);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(QString, description);

    QWidget *widget = pick(*window, ui);
    QAccessibleInterface *iface = of(widget);
    QVERIFY(iface);
    QVERIFY(iface->isValid());
    if (role >= 0)
        QCOMPARE(int(iface->role()), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
    if (!description.isEmpty())
        QCOMPARE(iface->text(QAccessible::Description), description);
    QVERIFY(!iface->state().invisible);

    // Reached from the window, as a reader walks the tree down.
    QAccessibleInterface *top = of(window);
    for (QAccessibleInterface *at = iface; at != top; at = at->parent()) {
        QVERIFY(at->parent());
        QVERIFY(at->parent()->indexOfChild(at) >= 0);
    }
}

void tst_Accessibility::stripIsAProgressBarThatFollowsTheDownload()
{
    // The real component this time, on a download of which a quarter arrives, then nothing.
    delete window;
    window = new frmDLTest(testConfig());
    ui = windowControlsAfterStartUp(*window);
    QVERIFY2(ui.missing.isEmpty(), qPrintable(ui.missing.join(u' ')));
    QTRY_VERIFY(ui.cmdbegin->isEnabled()); // start-up's check (to a dead port) is over
    TestServer server;
    server.serve("/pkg.exe", TestServer::Stream::stalling(1000, 4000));
    QTemporaryDir folder;
    QSignalSpy progress(ui.DL, &bkDLControl::Progress);

    QAccessibleValueInterface *value = of(ui.DL)->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 100);
    QCOMPARE(value->currentValue().toInt(), 0);

    ui.DL->setSourceUrl(server.url("/pkg.exe"));
    ui.DL->setSaveFolder(folder.path() + QLatin1Char('/'));
    ui.DL->setSaveName(QStringLiteral("pkg.exe"));
    ui.DL->StartDownload();
    QVERIFY(progress.wait(15000));
    QCOMPARE(value->currentValue().toInt(), 25);
    QCOMPARE(of(ui.DL)->text(QAccessible::Value), QStringLiteral("25%"));

    ui.DL->CancelDownload();
    QTRY_COMPARE(value->currentValue().toInt(), 0);

    // The notes pane reads out its text.
    window->ShowNotes(QStringLiteral("Ver21.0(2009) 新版说明"));
    QAccessibleTextInterface *notes = of(ui.web1)->textInterface();
    QVERIFY(notes);
    QVERIFY2(notes->text(0, notes->characterCount()).contains(QStringLiteral("新版说明")),
             qPrintable(notes->text(0, notes->characterCount())));
}

void tst_Accessibility::hiddenStoreIsNotExposed()
{
    ui.Text1->setPlainText(QStringLiteral("http://127.0.0.1/files/Xav2009.exe"));
    window->AddLog(QStringLiteral("开始下载从 http://127.0.0.1/"));

    QAccessibleInterface *top = of(window);
    QStringList children;
    for (int i = 0; i < top->childCount(); ++i) {
        QAccessibleInterface *child = top->child(i);
        QVERIFY(child);
        QCOMPARE(top->indexOfChild(child), i);
        children.append(QString::fromLatin1(child->object()->metaObject()->className()));
        QVERIFY(child->object() != ui.Text1 && child->object() != ui.Text2 &&
                child->object() != ui.lstOut);
    }
    QVERIFY2(!children.contains(QStringLiteral("QPlainTextEdit")), qPrintable(children.join(u' ')));

    // Asked for directly (an event names one), each says nothing and is not there to be seen.
    for (QWidget *hidden : {static_cast<QWidget *>(ui.Text1), static_cast<QWidget *>(ui.Text2),
                            static_cast<QWidget *>(ui.lstOut)}) {
        QAccessibleInterface *iface = of(hidden);
        QVERIFY(iface);
        QVERIFY(iface->state().invisible);
        QCOMPARE(iface->childCount(), 0);
        QVERIFY(iface->text(QAccessible::Name).isEmpty());
        QVERIFY(iface->text(QAccessible::Value).isEmpty());
        QVERIFY(!iface->textInterface());
        QCOMPARE(top->indexOfChild(iface), -1);
    }
    // The program still keeps its store.
    QCOMPARE(ui.Text1->toPlainText(), QStringLiteral("http://127.0.0.1/files/Xav2009.exe"));
    QCOMPARE(ui.lstOut->count() > 0, true);
}

void tst_Accessibility::linkPressActionClicks()
{
    QAccessibleActionInterface *action = of(ui.lblexit)->actionInterface();
    QVERIFY(action);
    QVERIFY(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
    action->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(!window->isVisible());
}

void tst_Accessibility::notesPaneIsADocumentWithLinks()
{
    // Two links, one split by its formatting, between plain text and a second paragraph.
    window->ShowNotes(
        QStringLiteral("V21.0 <a href=\"http://127.0.0.1:1/a.htm\">说<b>明</b></a> "
                       "病毒库<br>第二段 <a href=\"http://127.0.0.1:1/b.htm\">下载页</a>"));
    QAccessibleInterface *pane = of(ui.web1);
    QVERIFY(pane->state().readOnly);
    QAccessibleTextInterface *text = pane->textInterface();
    QVERIFY(text);
    QCOMPARE(text->text(0, text->characterCount()).simplified(),
             QStringLiteral("V21.0 说明 病毒库 第二段 下载页"));

    QCOMPARE(pane->childCount(), 2);
    const QStringList names = {QStringLiteral("说明"), QStringLiteral("下载页")};
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface *link = pane->child(i);
        QVERIFY(link && link->isValid());
        QCOMPARE(int(link->role()), int(QAccessible::Link));
        QCOMPARE(link->text(QAccessible::Name), names.at(i));
        QCOMPARE(link->parent(), pane);
        QCOMPARE(pane->indexOfChild(link), i);
        QVERIFY(link->actionInterface());
        QVERIFY(link->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
    }

    // The press action follows the link as a click does: the pane fetches it.
    TestServer server;
    server.serve("/b.htm", "<p>followed</p>", "text/html");
    window->ShowNotes(QStringLiteral("<a href=\"%1\">下载页</a>").arg(server.url("/b.htm")));
    QSignalSpy complete(ui.web1, &WebBrowser::DocumentComplete);
    QAccessibleInterface *link = of(ui.web1)->child(of(ui.web1)->childCount() - 1);
    QVERIFY(link);
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(complete.wait(5000));
    QCOMPARE(ui.web1->toPlainText().trimmed(), QStringLiteral("followed"));
    QCOMPARE(of(ui.web1)->childCount(), 0); // the followed page has no links
}

QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
