#include "QuietDL.h"
#include "TestConfig.h"
#include "UrlCatcher.h"
#include "WindowControls.h"
#include "controller/DownloadController.h"
#include "ui/ClickLabel.h"
#include "ui/WebBrowser.h"
#include "ui/dcButton.h"
#include "ui/frmDLTest.h"

#include <QDesktopServices>
#include <QDir>
#include <QPlainTextEdit>
#include <QTest>

// The window used with the keyboard alone: real key events on whatever has the focus.
class tst_Keyboard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void focusStartsOnFirstEnabledButton();
    void keysPressTheFocusedButton_data();
    void keysPressTheFocusedButton();
    void focusFollowsACompletedDownload_data();
    void focusFollowsACompletedDownload();
    void failureHandsTheFocusToCheck_data();
    void failureHandsTheFocusToCheck();
    void statusLineOpensTheSavedPackagesFolder_data();
    void statusLineOpensTheSavedPackagesFolder();
    void tabOrder_data();
    void tabOrder();
    void keysFollowTheLinks_data();
    void keysFollowTheLinks();

private:
    // Which control holds the window's keyboard focus, by control name. That is the window's
    // focus widget, the program's choice: whether the window itself is active is the desktop's,
    // and on a shared desktop (Wine's) another program's window may take the activation.
    QString focused() const;
    // A key as the user types it into the window: to the control holding its focus.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    frmDLTest *window = nullptr;
    WindowControls ui; // the window's controls
};

void tst_Keyboard::init()
{
    window = new frmDLTest(testConfig(), new QuietDL);
    ui = windowControlsAfterStartUp(*window);
    QVERIFY2(ui.missing.isEmpty(), qPrintable(ui.missing.join(u' ')));
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

void tst_Keyboard::cleanup()
{
    delete window;
    window = nullptr;
}

QString tst_Keyboard::focused() const
{
    const QWidget *f = window->focusWidget();
    const QHash<const QWidget *, QString> names = {
        {ui.cmdbegin, QStringLiteral("check")},
        {ui.cmdupdate, QStringLiteral("antivirus")},
        {ui.cmdrfwupdate, QStringLiteral("firewall")},
        {ui.cmdCancel, QStringLiteral("cancel")},
        {ui.Label3, QStringLiteral("home")},
        {ui.lblexit, QStringLiteral("exit")},
        {ui.web1, QStringLiteral("notes")},
    };
    return f ? names.value(f, QString::fromLatin1(f->metaObject()->className())) : QString();
}

void tst_Keyboard::press(int key, Qt::KeyboardModifiers modifiers)
{
    QWidget *target = window->focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

namespace {

// The keys that press a control, as keyboards send them: the keypad's Enter comes with
// KeypadModifier.
struct PressKey
{
    const char *name;
    int key;
    Qt::KeyboardModifiers modifiers;
};
const PressKey kPressKeys[] = {{"Return", Qt::Key_Return, Qt::NoModifier},
                               {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
                               {"Space", Qt::Key_Space, Qt::NoModifier}};

} // namespace

void tst_Keyboard::focusStartsOnFirstEnabledButton()
{
    // The start-up check runs: of the buttons only cancel is enabled.
    QCOMPARE(focused(), QStringLiteral("cancel"));
    QVERIFY(ui.cmdCancel->hasFocus());
}

void tst_Keyboard::keysPressTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("source"); // what the component was pointed at: check, av, fw
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("focusAfter");

    const QString checking = QStringLiteral("正在获取升级信息...");
    const QString waiting = QStringLiteral("等待升级...");
    const QString cancelled = QStringLiteral("已取消下载！");
    for (const PressKey &k : kPressKeys) {
        const auto row = [&k](const char *what) -> QTestData & {
            return QTest::newRow((QByteArray(what) + ", " + k.name).constData());
        };
        // Each command disables its own button; the focus goes on to cancel, which it enables.
        row("check") << QStringLiteral("check") << k.key << k.modifiers << QStringLiteral("check")
                     << checking << QStringLiteral("cancel");
        row("antivirus") << QStringLiteral("antivirus") << k.key << k.modifiers
                         << QStringLiteral("av") << waiting << QStringLiteral("cancel");
        row("firewall") << QStringLiteral("firewall") << k.key << k.modifiers
                        << QStringLiteral("fw") << waiting << QStringLiteral("cancel");
        // Cancel stays enabled, but the focus goes to the check: the next Enter tries again.
        row("cancel") << QStringLiteral("cancel") << k.key << k.modifiers << QStringLiteral("fw")
                      << cancelled << QStringLiteral("check");
    }
}

void tst_Keyboard::keysPressTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, source);
    QFETCH(QString, status);
    QFETCH(QString, focusAfter);

    QVERIFY(completeCheck(*window));
    QCOMPARE(ui.lblProg->text(), QStringLiteral("等待升级..."));
    QTRY_COMPARE(focused(), QStringLiteral("check"));
    if (button == QLatin1String("cancel")) {
        // Something to cancel: the firewall package, started from the keyboard too.
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("firewall"));
        press(Qt::Key_Return);
    }
    ui.DL->setSourceUrl(QString());
    while (focused() != button) {
        const QString before = focused();
        press(Qt::Key_Tab);
        QVERIFY2(focused() != before, qPrintable(before));
    }

    press(key, modifiers);

    const QHash<QString, QString> sources = {
        {QStringLiteral("check"), window->config().updateInfoUrl},
        {QStringLiteral("av"), ui.Text1->toPlainText()},
        {QStringLiteral("fw"), ui.Text2->toPlainText()},
    };
    if (button != QLatin1String("cancel"))
        QCOMPARE(ui.DL->SourceUrl(), sources.value(source));
    QCOMPARE(ui.lblProg->text(), status);
    QTRY_COMPARE(focused(), focusAfter);
    QTest::qWait(20);
    QCOMPARE(focused(), focusAfter);
}

void tst_Keyboard::focusFollowsACompletedDownload_data()
{
    QTest::addColumn<bool>("elsewhere");
    QTest::newRow("window active") << false;
    QTest::newRow("another window active") << true;
}

void tst_Keyboard::focusFollowsACompletedDownload()
{
    QFETCH(bool, elsewhere);
    QVERIFY(completeCheck(*window));
    QTRY_COMPARE(focused(), QStringLiteral("check"));
    press(Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("antivirus"));
    press(Qt::Key_Return);
    QTRY_COMPARE(focused(), QStringLiteral("cancel"));

    // The user may be in another window meanwhile.
    QWidget other;
    if (elsewhere) {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }

    // The package arrives: cancel is disabled under the focus, which goes on, round the row, to
    // the check button, the first one enabled after it.
    emit ui.DL->Completed64(1000);
    QCOMPARE(ui.lblProg->text(), QStringLiteral("下载完成，请手动运行升级包！"));
    QTest::qWait(20);
    if (elsewhere) {
        other.hide();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    QTRY_COMPARE(focused(), QStringLiteral("check"));
}

void tst_Keyboard::failureHandsTheFocusToCheck_data()
{
    QTest::addColumn<bool>("package"); // a package download fails, else the check
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("status");
    QTest::newRow("check cannot download")
        << false << 1 << QStringLiteral("下载出错，请访问WWW.QUARVO.NET进行升级！");
    QTest::newRow("package save error") << true << 4 << QStringLiteral("下载出错：文件保存错误！");
}

void tst_Keyboard::failureHandsTheFocusToCheck()
{
    QFETCH(bool, package);
    QFETCH(int, code);
    QFETCH(QString, status);
    if (package) {
        QVERIFY(completeCheck(*window));
        QTRY_COMPARE(focused(), QStringLiteral("check"));
        press(Qt::Key_Tab);
        press(Qt::Key_Enter, Qt::KeypadModifier); // the antivirus package
    }
    QTRY_COMPARE(focused(), QStringLiteral("cancel"));

    emit ui.DL->Failed(code, 0);

    QCOMPARE(ui.lblProg->text(), status);
    QVERIFY(ui.cmdCancel->isEnabled()); // the buttons are as a failure leaves them
    QTRY_COMPARE(focused(), QStringLiteral("check"));
    QTest::qWait(20);
    QCOMPARE(focused(), QStringLiteral("check"));
    // The natural next key tries again rather than cancelling nothing.
    press(Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(ui.lblProg->text(), QStringLiteral("正在获取升级信息..."));
}

void tst_Keyboard::statusLineOpensTheSavedPackagesFolder_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    for (const PressKey &k : kPressKeys)
        QTest::newRow(k.name) << k.key << k.modifiers;
}

void tst_Keyboard::statusLineOpensTheSavedPackagesFolder()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    const auto unset =
        qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
    const auto tabRound = [this] {
        QStringList seen;
        press(Qt::Key_Tab);
        const QString first = focused();
        do {
            seen.append(focused());
            press(Qt::Key_Tab);
        } while (focused() != first && seen.size() < 12);
        return seen;
    };

    QVERIFY(completeCheck(*window));
    QVERIFY2(!tabRound().contains(QStringLiteral("QLabel")) &&
                 !tabRound().contains(QStringLiteral("StatusLine")),
             "the status line is in the tab order before a package is saved");

    window->controller().cmdupdate_Click();
    static_cast<QuietDL *>(ui.DL)->setSavedFile(window->AppDir() + QStringLiteral("Xav2009.exe"));
    emit ui.DL->Completed64(1000);
    QTRY_COMPARE(focused(), QStringLiteral("check"));
    QVERIFY2(tabRound().contains(QStringLiteral("StatusLine")),
             "the status line cannot be tabbed to");
    while (focused() != QLatin1String("StatusLine"))
        press(Qt::Key_Tab);

    press(key, modifiers);
    QCOMPARE(catcher.opened,
             QList<QUrl>{QUrl::fromLocalFile(QDir(window->AppDir()).absolutePath())});

    // A new command: the line names no package, and the focus leaves it.
    window->controller().cmdbegin_Click();
    QVERIFY(focused() != QLatin1String("StatusLine"));
    QVERIFY(!tabRound().contains(QStringLiteral("StatusLine")));
}

void tst_Keyboard::tabOrder_data()
{
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("order");
    const QString loop = QStringLiteral("check antivirus firewall cancel home exit");
    QTest::newRow("no notes") << QString() << loop;
    QTest::newRow("notes without a link")
        << QStringLiteral("Ver21.0(2009)") << loop + QStringLiteral(" notes");
    QTest::newRow("notes with a link")
        << QStringLiteral("<a href=\"http://127.0.0.1:1/n.htm\">说明</a>")
        << loop + QStringLiteral(" notes");
}

void tst_Keyboard::tabOrder()
{
    QFETCH(QString, notes);
    QFETCH(QString, order);
    // All four buttons enabled: a check completed, then a package download cancelled.
    QVERIFY(completeCheck(*window));
    window->controller().cmdupdate_Click();
    window->controller().cmdCancel_Click();
    window->ClearNotes();
    window->ShowNotes(notes);
    press(Qt::Key_Tab); // anywhere in the loop, then round it once from the check button
    while (focused() != QLatin1String("check")) {
        press(Qt::Key_Tab);
        QVERIFY(!focused().isEmpty());
    }
    QStringList seen;
    do {
        seen.append(focused());
        press(Qt::Key_Tab);
    } while (focused() != QLatin1String("check") && seen.size() < 12);
    QCOMPARE(seen.join(QLatin1Char(' ')), order);
}

void tst_Keyboard::keysFollowTheLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    for (const char *link : {"home", "exit"}) {
        for (const PressKey &k : kPressKeys)
            QTest::addRow("%s, %s", link, k.name)
                << QString::fromLatin1(link) << k.key << k.modifiers;
    }
}

void tst_Keyboard::keysFollowTheLinks()
{
    QFETCH(QString, link);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    const auto unset =
        qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); });

    while (focused() != link) {
        const QString before = focused();
        press(Qt::Key_Tab);
        QVERIFY2(focused() != before, qPrintable(before));
    }
    press(key, modifiers);

    if (link == QLatin1String("home")) {
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("http://www.quarvo.net/"))});
        QVERIFY(window->isVisible());
    } else {
        QVERIFY(catcher.opened.isEmpty());
        QVERIFY(!window->isVisible());
    }
}

QTEST_MAIN(tst_Keyboard)
#include "tst_keyboard.moc"
