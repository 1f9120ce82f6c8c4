#include "CurlMulti.h"

#include "CurlLibrary.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

namespace {
CurlMulti *theInstance = nullptr;
}

// What the event loop watches for one of curl's sockets.
struct CurlMulti::Watch
{
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
};

CurlMulti *CurlMulti::instance(QString *why)
{
    if (!theInstance) {
        const CurlLibrary *curl = CurlLibrary::load(why);
        if (!curl)
            return nullptr;
        // Once per process, before any other curl call and before a second thread could make
        // one; curl's global state is not safe to set up from two threads at once.
        curl->global_init(CURL_GLOBAL_DEFAULT);
        theInstance = new CurlMulti;
    }
    return theInstance;
}

CurlMulti::CurlMulti()
    : QObject(QCoreApplication::instance()), m_curl(CurlLibrary::loaded()),
      m_timer(new QTimer(this)), m_heldTimer(new QTimer(this))
{
    m_multi = m_curl.multi_init();
    m_curl.multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::onSocket);
    m_curl.multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    m_curl.multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::onTimer);
    m_curl.multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    m_heldTimer->setSingleShot(true);
    m_heldTimer->setInterval(0);
    connect(m_heldTimer, &QTimer::timeout, this, &CurlMulti::goOnWithHeld);
}

CurlMulti::~CurlMulti()
{
    // Handles still added belong to objects that outlive the application object; curl lets go
    // of their sockets here (onSocket() with CURL_POLL_REMOVE).
    m_curl.multi_cleanup(m_multi);
    if (theInstance == this)
        theInstance = nullptr;
}

bool CurlMulti::add(CURL *easy, Client *client)
{
    m_curl.easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void *>(client));
    if (m_curl.multi_add_handle(m_multi, easy) != CURLM_OK)
        return false;
    // curl has asked for a timeout of 0 through onTimer(): the transfer starts from the event
    // loop.
    m_clients.insert(client);
    return true;
}

void CurlMulti::remove(CURL *easy)
{
    CurlMulti *multi = theInstance;
    if (!multi)
        return;
    void *client = nullptr;
    multi->m_curl.easy_getinfo(easy, CURLINFO_PRIVATE, &client);
    multi->m_curl.multi_remove_handle(multi->m_multi, easy);
    multi->m_clients.remove(static_cast<Client *>(client));
    multi->m_poked.remove(static_cast<Client *>(client));
    multi->m_held.remove(easy);
}

bool CurlMulti::holdBack(CURL *easy, size_t bytes)
{
    // The first bytes of a call are always taken, so every call makes headway.
    if (m_turnBytes > 0 && m_turnBytes + bytes > TurnBytes) {
        m_held.insert(easy);
        return true;
    }
    m_turnBytes += bytes;
    return false;
}

void CurlMulti::resume(CURL *easy)
{
    m_turnBytes = 0;
    m_curl.easy_pause(easy, CURLPAUSE_CONT);
    afterCurl();
}

// One held transfer a turn: unpausing hands it the bytes it was held with at once, and curl
// reads on from the timeout it then asks for. afterCurl() comes back for any other.
void CurlMulti::goOnWithHeld()
{
    if (m_held.isEmpty())
        return;
    CURL *easy = *m_held.cbegin();
    m_held.erase(m_held.cbegin());
    resume(easy);
}

// curl says which of a socket's events to watch. The notifiers may be the ones whose signal
// is running now (this is called from inside curl_multi_socket_action()): they are disabled
// at once and deleted from the event loop.
int CurlMulti::onSocket(CURL *, curl_socket_t socket, int what, void *self, void *watchPointer)
{
    auto *multi = static_cast<CurlMulti *>(self);
    auto *watch = static_cast<Watch *>(watchPointer);
    auto drop = [](QSocketNotifier *&notifier) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
            notifier = nullptr;
        }
    };
    if (what == CURL_POLL_REMOVE) {
        if (watch) {
            drop(watch->read);
            drop(watch->write);
            delete watch;
            multi->m_curl.multi_assign(multi->m_multi, socket, nullptr);
        }
        return 0;
    }
    if (!watch) {
        watch = new Watch;
        multi->m_curl.multi_assign(multi->m_multi, socket, watch);
    }
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    auto watchFor = [multi, socket](QSocketNotifier *&notifier, bool wanted,
                                    QSocketNotifier::Type type, int event) {
        if (!wanted) {
            if (notifier)
                notifier->setEnabled(false);
            return;
        }
        if (!notifier) {
            notifier = new QSocketNotifier(static_cast<qintptr>(socket), type, multi);
            connect(notifier, &QSocketNotifier::activated, multi,
                    [multi, socket, event] { multi->act(socket, event); });
        }
        notifier->setEnabled(true);
    };
    watchFor(watch->read, wantRead, QSocketNotifier::Read, CURL_CSELECT_IN);
    watchFor(watch->write, wantWrite, QSocketNotifier::Write, CURL_CSELECT_OUT);
    return 0;
}

int CurlMulti::onTimer(CURLM *, long timeoutMs, void *self)
{
    auto *multi = static_cast<CurlMulti *>(self);
    // Never act from in here: curl is inside one of its own calls. A timeout of 0 runs from
    // the event loop as soon as it turns.
    if (timeoutMs < 0)
        multi->m_timer->stop();
    else
        multi->m_timer->start(static_cast<int>(qMin<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void CurlMulti::act(curl_socket_t socket, int events)
{
    m_turnBytes = 0;
    int running = 0;
    m_curl.multi_socket_action(m_multi, socket, events, &running);
    afterCurl();
}

// Runs what the callbacks asked for, then the ends of finished transfers. A client's handler
// may remove its handle, delete the client or add another transfer: each one is looked up
// again before it is called.
void CurlMulti::afterCurl()
{
    if (!m_held.isEmpty())
        m_heldTimer->start();
    while (!m_poked.isEmpty()) {
        Client *client = *m_poked.cbegin();
        m_poked.erase(m_poked.cbegin());
        if (m_clients.contains(client))
            client->settle();
    }
    int queued = 0;
    while (CURLMsg *message = m_curl.multi_info_read(m_multi, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        void *client = nullptr;
        m_curl.easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &client);
        const CURLcode result = message->data.result;
        auto *done = static_cast<Client *>(client);
        if (!m_clients.contains(done))
            continue;
        // What the callbacks of its last turn recorded comes first.
        m_poked.remove(done);
        done->settle();
        if (m_clients.contains(done))
            done->finished(result);
    }
}
