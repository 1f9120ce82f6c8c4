#include "QuietDL.h"
#include "TestConfig.h"
#include "WindowControls.h"
#include "controller/DownloadController.h"
#include "ui/frmDLTest.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <functional>

// What a screen reader hears, through the real accessibility bus and registry (AT-SPI): a
// listener process registers for events the way Orca does and reports them. The test runs in
// its own D-Bus session (CTest starts it under dbus-run-session) on an X display.
class tst_ScreenReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void endsAreSpokenOnce_data();
    void endsAreSpokenOnce();
    void progressIsNotSpoken();
    void notesAreReadFromTheTree();

private:
    // Lines the listener has printed since the last call, waiting up to ms for more to settle.
    QStringList take(int ms);
    // What a reader speaks of the window: names of notices that appeared.
    static QStringList spoken(const QStringList &lines);

    QProcess listener;
    QByteArray pending;
    frmDLTest *window = nullptr;
    WindowControls ui;
};

using Step = std::function<void(frmDLTest &, const WindowControls &)>;
Q_DECLARE_METATYPE(Step)

void tst_ScreenReader::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("Needs an X display (xvfb-run): Qt talks to AT-SPI from its X11 platform only");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("Needs a D-Bus session (dbus-run-session) for the accessibility bus");
    // Debian's own Python, which has the distribution's pyatspi (a python3 earlier in PATH may
    // not).
    const QString debianPython = QStringLiteral("/usr/bin/python3");
    listener.setProgram(QFile::exists(debianPython) ? debianPython : QStringLiteral("python3"));
    listener.setArguments({QStringLiteral(NORVEL_ATSPI_LISTENER),
                           QString::number(QCoreApplication::applicationPid())});
    listener.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    listener.start();
    if (!listener.waitForStarted(5000))
        QSKIP("python3 cannot be started");
    // The listener makes synchronous calls into this process: the event loop has to run.
    QStringList first;
    (void)QTest::qWaitFor(
        [&] {
            first += take(0);
            return !first.isEmpty() || listener.state() == QProcess::NotRunning;
        },
        20000);
    if (first.isEmpty() || first.first().startsWith(QLatin1String("unavailable")))
        QSKIP(qPrintable(QStringLiteral("No AT-SPI listener (Debian: at-spi2-core, "
                                        "python3-pyatspi): %1")
                             .arg(first.join(u' '))));
    QCOMPARE(first.first(), QStringLiteral("ready"));
    // The bridge turns itself on once it has reached the accessibility bus.
    if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000))
        QSKIP("Qt's accessibility bridge is off (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 turns it on)");
}

void tst_ScreenReader::cleanupTestCase()
{
    if (listener.state() != QProcess::NotRunning) {
        listener.closeWriteChannel();
        if (!listener.waitForFinished(3000))
            listener.kill();
        listener.waitForFinished(3000);
    }
}

void tst_ScreenReader::init()
{
    window = new frmDLTest(testConfig(), new QuietDL);
    ui = windowControlsAfterStartUp(*window);
    QVERIFY2(ui.missing.isEmpty(), qPrintable(ui.missing.join(u' ')));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QStringList atStart = take(1500);
    // At start a reader presents the window and its focused button, and nothing else.
    QVERIFY2(spoken(atStart).isEmpty(), qPrintable(spoken(atStart).join(u'\n')));
}

void tst_ScreenReader::cleanup()
{
    delete window;
    window = nullptr;
    take(300);
}

QStringList tst_ScreenReader::take(int ms)
{
    QStringList lines;
    const auto drain = [&] {
        pending += listener.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            lines.append(QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
        }
    };
    drain();
    if (ms > 0)
        QTest::qWait(ms); // events arrive over D-Bus with no end marker: let them settle
    drain();
    return lines;
}

QStringList tst_ScreenReader::spoken(const QStringList &lines)
{
    // Orca speaks a notice when it is shown; a change of a label's or a status bar's name alone
    // it passes over.
    QStringList said;
    for (const QString &line : lines) {
        const QStringList f = line.split(u'\t');
        if (f.size() == 5 && f[0] == QLatin1String("event") &&
            f[1] == QLatin1String("object:state-changed:showing") &&
            f[2] == QLatin1String("notification") && f[4] == QLatin1String("1"))
            said.append(f[3]);
    }
    return said;
}

void tst_ScreenReader::endsAreSpokenOnce_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<QStringList>("heard"); // everything said, in order

    const QString checkFailed = QStringLiteral("下载出错，请访问WWW.QUARVO.NET进行升级！");
    QTest::newRow("check fails") << Step([](frmDLTest &, const WindowControls &c) {
        emit c.DL->Failed(1, 0);
    }) << QStringList{checkFailed};
    QTest::newRow("check completes")
        << Step([](frmDLTest &w, const WindowControls &) { QVERIFY(completeCheck(w)); })
        << QStringList{QStringLiteral("等待升级...")};
    QTest::newRow("download fails") << Step([](frmDLTest &w, const WindowControls &c) {
        w.controller().cmdupdate_Click();
        emit c.DL->Failed(4, 0);
    }) << QStringList{QStringLiteral("下载出错：文件保存错误！")};
    QTest::newRow("download cancelled") << Step([](frmDLTest &w, const WindowControls &c) {
        w.controller().cmdupdate_Click();
        c.cmdCancel->click();
    }) << QStringList{QStringLiteral("已取消下载！")};
    QTest::newRow("download completes") << Step([](frmDLTest &w, const WindowControls &c) {
        w.controller().cmdupdate_Click();
        emit c.DL->Completed64(1000);
    }) << QStringList{QStringLiteral("下载完成，请手动运行升级包！")};
    // Each announcement is news, the same text again included.
    QTest::newRow("check fails, is retried and fails again")
        << Step([](frmDLTest &, const WindowControls &c) {
               emit c.DL->Failed(1, 0);
               QTest::qWait(300);
               c.cmdbegin->click();
               QTest::qWait(300);
               emit c.DL->Failed(1, 0);
           })
        << QStringList{checkFailed, QStringLiteral("正在获取升级信息..."), checkFailed};
}

void tst_ScreenReader::endsAreSpokenOnce()
{
    QFETCH(Step, step);
    QFETCH(QStringList, heard);
    QWidget *focusBefore = QApplication::focusWidget();

    step(*window, ui);
    const QStringList lines = take(1500);

    if (spoken(lines) != heard)
        qInfo().noquote() << lines.join(u'\n');
    QCOMPARE(spoken(lines), heard);
    // Spoken without taking the focus to the status line.
    QVERIFY(QApplication::focusWidget() != ui.lblProg || focusBefore == ui.lblProg);
}

void tst_ScreenReader::progressIsNotSpoken()
{
    window->controller().cmdupdate_Click();
    take(500);
    for (float fraction : {0.1f, 0.5f, 0.9f})
        emit ui.DL->Progress64(fraction, 6 * 1024 * 1024);
    const QStringList lines = take(1500);
    QCOMPARE(ui.lblProg->text(), QStringLiteral("90% of 6M"));
    QVERIFY2(spoken(lines).isEmpty(), qPrintable(spoken(lines).join(u'\n')));
    for (const QString &line : lines)
        QVERIFY2(!line.contains(QLatin1String("value")), qPrintable(line));
}

void tst_ScreenReader::notesAreReadFromTheTree()
{
    window->ShowNotes(QStringLiteral("<b>V21.0.2009.1213</b> 病毒库 2009-12-13 "
                                     "<a href=\"http://127.0.0.1:1/n.htm\">说明</a>"));
    take(300);
    listener.write(QStringLiteral("text 最新版本：\n").toUtf8());
    QStringList lines;
    (void)QTest::qWaitFor(
        [&] {
            lines += take(0);
            return !lines.filter(QRegularExpression(QStringLiteral("^text"))).isEmpty();
        },
        10000);
    const QStringList answer = lines.filter(QRegularExpression(QStringLiteral("^text")));
    QVERIFY2(!answer.isEmpty(), qPrintable(lines.join(u'\n')));
    QCOMPARE(answer.first().section(u'\t', 1, 1), QStringLiteral("document frame"));
    QCOMPARE(answer.first().section(u'\t', 2).trimmed(),
             QStringLiteral("V21.0.2009.1213 病毒库 2009-12-13 说明"));
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^child"))),
             QStringList{QStringLiteral("child\tlink\t说明\tPress")});
}

int main(int argc, char **argv)
{
    // Without a display the X11 platform cannot start at all: run offscreen, and skip.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    tst_ScreenReader test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_screenreader.moc"
