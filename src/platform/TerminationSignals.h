#pragma once

#include <QObject>

class QSocketNotifier;

// Turns a request from outside to end the program into an ordinary Qt signal on the thread that
// created this object (the UI thread), so that the program can shut down in order: remove the
// temporary of a running download, then quit.
//
// On Unix the requests are SIGINT, SIGTERM and SIGHUP (Ctrl-C, a desktop logout, a closed
// terminal); on Windows the console's Ctrl-C, Ctrl-Break, close, logoff and shutdown events.
// While the object lives those requests no longer end the program by themselves; destroying it
// restores the default handling. Only one object may exist at a time.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

signals:
    // Raised from the event loop, once per request. signalNumber is the Unix signal (SIGINT,
    // SIGTERM, SIGHUP); on Windows SIGINT for Ctrl-C and Ctrl-Break, SIGTERM for the others.
    void received(int signalNumber);

#ifndef Q_OS_WIN
private:
    void onReadable();

    int m_pipe[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
#endif
};
