#pragma once

#include <QObject>
#include <QSet>
#include <curl/curl.h>

class QSocketNotifier;
class QTimer;
struct CurlLibrary;

// The process's one libcurl multi handle, driven by the event loop of the thread that made it
// (the UI thread): every socket curl watches gets a pair of QSocketNotifiers, and curl's one
// timeout a single-shot QTimer; each of them calls curl_multi_socket_action(). No thread is
// started for the transfers, and nothing here blocks.
//
// A transfer is an easy handle added with its Client. curl calls the handle's own callbacks
// (header, write) from inside curl_multi_socket_action(), where no curl call that changes the
// handle is allowed; so a client only records what happened there and asks for attention with
// poke(). Once curl has returned, every poked client gets settle(), and a finished transfer
// finished(); from those it may emit signals, remove its handle, or start another.
//
// One call into curl reads for as long as a socket has data, which on a fast link is many
// megabytes. So that the event loop still turns every few milliseconds, a write callback asks
// holdBack() before it takes a body's bytes: once TurnBytes have gone through in this call,
// the transfer is paused from the callback and goes on from the event loop's next turn.
class CurlMulti : public QObject
{
    Q_OBJECT

public:
    class Client
    {
    public:
        // Outside curl's calls, after a callback of this client's handle has called poke().
        virtual void settle() = 0;
        // The transfer has ended with result; the handle is still added (remove() it).
        virtual void finished(CURLcode result) = 0;

    protected:
        ~Client() = default;
    };

    // The most body bytes the write callbacks take in one call into curl.
    static constexpr size_t TurnBytes = 2 * 1024 * 1024;

    // The one instance, made on first use on the calling thread, which must run an event loop
    // (it lives as long as the application object); libcurl is loaded then (CurlLibrary). Null
    // when it cannot be, with the reason in *why.
    static CurlMulti *instance(QString *why = nullptr);

    // Starts the transfer of easy, whose settle() and finished() go to client.
    bool add(CURL *easy, Client *client);
    // Stops it (if it runs) and forgets the client; the handle may be set up and added again.
    // Not from inside one of the handle's own callbacks. Once the application object (and with
    // it the multi handle) is gone, there is nothing left to stop.
    static void remove(CURL *easy);
    // Asks for client->settle() once curl has returned; for use inside callbacks.
    void poke(Client *client) { m_poked.insert(client); }
    // For a write callback about to take bytes of easy's body: true when this call into curl
    // has had its share, and the callback must return CURL_WRITEFUNC_PAUSE; the same bytes
    // come again once the event loop has turned.
    bool holdBack(CURL *easy, size_t bytes);
    // Lets a transfer paused from its write callback go on (curl_easy_pause), which may deliver
    // what curl held back at once.
    void resume(CURL *easy);
    // How many transfers holdBack() holds for the event loop's next turn; for tests.
    int heldTransfers() const { return static_cast<int>(m_held.size()); }

private:
    struct Watch;

    CurlMulti();
    ~CurlMulti() override;

    static int onSocket(CURL *easy, curl_socket_t socket, int what, void *self, void *watch);
    static int onTimer(CURLM *multi, long timeoutMs, void *self);
    void act(curl_socket_t socket, int events);
    void afterCurl();
    void goOnWithHeld();

    const CurlLibrary &m_curl;
    CURLM *m_multi = nullptr;
    QTimer *m_timer = nullptr;
    QTimer *m_heldTimer = nullptr; // the next turn for the held transfers
    size_t m_turnBytes = 0;        // taken in the running call into curl
    QSet<CURL *> m_held;
    QSet<Client *> m_clients;
    QSet<Client *> m_poked;
};
