#include "TerminationSignals.h"

#include <QMetaObject>
#include <atomic>
#include <csignal>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

std::atomic<TerminationSignals *> g_instance{nullptr};

#ifdef Q_OS_WIN

// Set when the object goes away, that is when the program has done what it does on a request.
HANDLE g_finished = nullptr;

// Windows ends the process as soon as this returns from a close, logoff or shutdown event, and
// in any case a few seconds (five for a closed console) after the event.
constexpr DWORD kShutdownGraceMs = 4500;

// Runs on a thread the console creates for the event; hands the request to the UI thread.
// After Ctrl-C and Ctrl-Break the program goes on by itself. For close, logoff and shutdown the
// process ends when this returns, so it waits here until the program has shut down in order
// (the object is destroyed) or the grace Windows allows has nearly run out.
BOOL WINAPI onConsoleEvent(DWORD type)
{
    TerminationSignals *instance = g_instance.load();
    if (!instance)
        return FALSE;
    const bool interrupt = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
    QMetaObject::invokeMethod(instance, "received", Qt::QueuedConnection,
                              Q_ARG(int, interrupt ? SIGINT : SIGTERM));
    if (!interrupt && g_finished)
        WaitForSingleObject(g_finished, kShutdownGraceMs);
    return TRUE;
}

#else

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<int> g_writeEnd{-1};

// A signal handler may do next to nothing: it writes the signal's number into a socket pair whose
// other end the event loop watches (the self-pipe pattern). write() is async-signal-safe.
void onSignal(int number)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    const int fd = g_writeEnd.load();
    if (fd >= 0)
        (void)::write(fd, &byte, 1);
    errno = savedErrno;
}

#endif

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    TerminationSignals *expected = nullptr;
    const bool first = g_instance.compare_exchange_strong(expected, this);
    Q_ASSERT_X(first, "TerminationSignals", "only one instance may exist at a time");
    if (!first)
        return;

#ifdef Q_OS_WIN
    // One event for the life of the process: a handler thread may still hold it when an object
    // goes, so it is never closed, only made ready for the next object.
    if (!g_finished)
        g_finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    else
        ResetEvent(g_finished);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_pipe) != 0)
        return;
    ::fcntl(m_pipe[1], F_SETFL, ::fcntl(m_pipe[1], F_GETFL) | O_NONBLOCK);
    g_writeEnd.store(m_pipe[1]);
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals)
        ::sigaction(number, &action, nullptr);
#endif
}

TerminationSignals::~TerminationSignals()
{
    if (g_instance.load() != this)
        return;
#ifdef Q_OS_WIN
    // Released first: a handler thread waiting on it lets the process end, and it must not be
    // left waiting should taking the handler off wait for the handlers that run.
    if (g_finished)
        SetEvent(g_finished);
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
#else
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : kSignals)
        ::sigaction(number, &action, nullptr);
    g_writeEnd.store(-1);
    for (int &fd : m_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
#endif
    g_instance.store(nullptr);
}

#ifndef Q_OS_WIN
void TerminationSignals::onReadable()
{
    unsigned char numbers[16];
    const ssize_t n = ::read(m_pipe[0], numbers, sizeof numbers);
    for (ssize_t i = 0; i < n; ++i)
        emit received(numbers[i]);
}
#endif
