#include "platform/NoDisplay.h"

#include <QTest>

// When the window refuses to start for want of a display, on X11 and Wayland systems. The
// program's own refusal, as a process, is in tests/cli/tst_commandline.
class tst_NoDisplay : public QObject
{
    Q_OBJECT

private slots:
    void rule_data();
    void rule();
};

void tst_NoDisplay::rule_data()
{
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<bool>("platformArgument");
    QTest::addColumn<bool>("noDisplay");

    QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << false << true;
    QTest::newRow("an X display") << QByteArray(":0") << QByteArray() << QByteArray() << false
                                  << false;
    QTest::newRow("a Wayland compositor alone")
        << QByteArray() << QByteArray("wayland-0") << QByteArray() << false << false;
    QTest::newRow("QT_QPA_PLATFORM chosen")
        << QByteArray() << QByteArray() << QByteArray("offscreen") << false << false;
    QTest::newRow("-platform given")
        << QByteArray() << QByteArray() << QByteArray() << true << false;
}

void tst_NoDisplay::rule()
{
#if !defined(Q_OS_UNIX) || defined(Q_OS_DARWIN)
    QSKIP("Windows and macOS always have their window system: there is no display to miss");
#else
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QByteArray, platform);
    QFETCH(bool, platformArgument);
    QFETCH(bool, noDisplay);
    QCOMPARE(NoDisplay({display, waylandDisplay, platform}, platformArgument), noDisplay);
#endif
}

QTEST_APPLESS_MAIN(tst_NoDisplay)
#include "tst_nodisplay.moc"
