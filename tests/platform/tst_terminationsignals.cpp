#include "platform/TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>
#include <csignal>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {

// Makes a request from outside: a signal raised on Unix, a console event on Windows (which has
// none to raise; Ctrl-C and Ctrl-Break are the events a program can send its own console).
bool request(int what)
{
#ifdef Q_OS_WIN
    return GenerateConsoleCtrlEvent(DWORD(what), 0) != 0;
#else
    return ::raise(what) == 0;
#endif
}

} // namespace

// A request to end the program must arrive as one ordinary signal from the event loop, never by
// ending the process, and the default handling must come back once nobody listens.
class tst_TerminationSignals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
#ifdef Q_OS_WIN
        // The events go to the console the program shares with its parent (under Wine: a
        // terminal, see CMakeLists); a run without one makes its own where it can.
        if (!GetConsoleWindow() && !AllocConsole())
            QSKIP("no console to send Ctrl-C to, and none can be made here");
        SetConsoleCtrlHandler(nullptr, FALSE); // Ctrl-C enabled for this process
#endif
    }

    void eachRequestArrivesOnceFromTheEventLoop_data()
    {
        QTest::addColumn<int>("what");
        QTest::addColumn<int>("number");
#ifdef Q_OS_WIN
        // Ctrl-Break too on Windows itself; Wine sends only Ctrl-C.
        QTest::newRow("Ctrl-C") << int(CTRL_C_EVENT) << SIGINT;
#else
        QTest::newRow("Ctrl-C") << SIGINT << SIGINT;
        QTest::newRow("logout") << SIGTERM << SIGTERM;
        QTest::newRow("terminal closed") << SIGHUP << SIGHUP;
#endif
    }

    void eachRequestArrivesOnceFromTheEventLoop()
    {
        QFETCH(int, what);
        QFETCH(int, number);
        TerminationSignals signals_;
        QSignalSpy spy(&signals_, &TerminationSignals::received);

        QVERIFY(request(what));
        QCOMPARE(spy.count(), 0); // nothing from inside the handler itself
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), number);
    }

    void twoRequestsInARowAreBothDelivered()
    {
        TerminationSignals signals_;
        QSignalSpy spy(&signals_, &TerminationSignals::received);
#ifdef Q_OS_WIN
        const int first = CTRL_C_EVENT, second = CTRL_C_EVENT, expected = SIGINT;
#else
        const int first = SIGTERM, second = SIGINT, expected = SIGTERM;
#endif
        QVERIFY(request(first));
        QVERIFY(request(second));
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toInt(), expected);
        QCOMPARE(spy.at(1).at(0).toInt(), SIGINT);
    }

    void defaultHandlingReturnsAfterDestruction()
    {
#ifdef Q_OS_WIN
        QSKIP("console handlers cannot be inspected on Windows");
#else
        {
            TerminationSignals signals_;
        }
        struct sigaction current = {};
        for (int number : {SIGINT, SIGTERM, SIGHUP}) {
            QCOMPARE(::sigaction(number, nullptr, &current), 0);
            QVERIFY2(current.sa_handler == SIG_DFL, qPrintable(QString::number(number)));
        }
#endif
    }
};

QTEST_GUILESS_MAIN(tst_TerminationSignals)
#include "tst_terminationsignals.moc"
