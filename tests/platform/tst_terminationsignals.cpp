#include "platform/TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>
#include <csignal>

// A request to end the program must arrive as one ordinary signal from the event loop, never by
// ending the process, and the default handling must come back once nobody listens.
class tst_TerminationSignals : public QObject
{
    Q_OBJECT

private slots:
    void eachRequestArrivesOnceFromTheEventLoop_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("Ctrl-C") << SIGINT;
        QTest::newRow("logout") << SIGTERM;
        QTest::newRow("terminal closed") << SIGHUP;
    }

    void eachRequestArrivesOnceFromTheEventLoop()
    {
        QFETCH(int, number);
        TerminationSignals signals_;
        QSignalSpy spy(&signals_, &TerminationSignals::received);

        QCOMPARE(::raise(number), 0);
        QCOMPARE(spy.count(), 0); // nothing from inside the handler itself
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), number);
    }

    void twoRequestsInARowAreBothDelivered()
    {
        TerminationSignals signals_;
        QSignalSpy spy(&signals_, &TerminationSignals::received);
        ::raise(SIGTERM);
        ::raise(SIGINT);
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toInt(), SIGTERM);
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
