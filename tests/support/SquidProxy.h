#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real Squid caching proxy on 127.0.0.1 that a test starts for itself: its configuration,
// pid file and logs live in a temporary folder, and it may forward to loopback addresses (which
// a stock configuration refuses). Runs from construction until destruction. When Squid is not
// installed or does not come up, isRunning() is false and whyNot() says why, for the test to
// skip with.
class SquidProxy
{
public:
    enum class Caching
    {
        None,  // caches nothing: a plain relay
        Shared // an organisation's cache, with the lines of docs/squid-many-machines.conf
    };

    // Where a shared cache keeps what it caches. Squid keeps no disk cache unless a cache_dir
    // line asks for one; a disk store is made in the proxy's own folder (squid -z) before Squid
    // starts, and the proxy is running once Squid has loaded it.
    enum class Store
    {
        Memory,     // no cache_dir: the memory cache alone, as the administrators are told
        Rock,       // and a rock store (cache_dir rock)
        Ufs,        // and a ufs store (cache_dir ufs)
        UfsDiskOnly // a ufs store, and nothing over 512 KB in memory: the packages on disk alone
    };

    // With Caching::Shared, leftOut names lines of docs/squid-many-machines.conf to leave out,
    // each by its first word ("collapsed_forwarding"), so that what a line is worth is measured
    // on the lines the administrators are given; a name with no such line keeps the proxy from
    // starting (whyNot() says which). A disk store is for a shared cache only: with
    // Caching::None it keeps the proxy from starting too.
    explicit SquidProxy(Caching caching = Caching::None, const QStringList &leftOut = {},
                        Store store = Store::Memory);
    // A plain relay that wants a user name and password (basic) for every request and knows
    // none: it answers each with 407.
    struct PasswordRequired
    {
    };
    explicit SquidProxy(PasswordRequired);
    // A plain relay that lets in one user, signed in with one scheme, and asks every other
    // request to sign in (407):
    //   Basic: Squid's own checker (basic_ncsa_auth) with user and password in its list;
    //   Ntlm: the tests' own checker (tests/support/ntlm/ntlm-helper), which sends a
    //       well-formed challenge and takes an NTLMv2 answer for user ("DOMAIN\name") and
    //       password alone, never an anonymous one;
    //   Negotiate: Squid's Kerberos checker (negotiate_kerberos_auth) with the keytab that
    //       environment names (KerberosRealm::serviceEnvironment()); user is the principal let
    //       in ("alice@NORVEL.TEST"), password unused.
    struct SignIn
    {
        enum class Scheme
        {
            Basic,
            Ntlm,
            Negotiate
        };
        Scheme scheme = Scheme::Basic;
        QString user;
        QString password;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    };
    explicit SquidProxy(const SignIn &signIn);
    ~SquidProxy();
    SquidProxy(const SquidProxy &) = delete;
    SquidProxy &operator=(const SquidProxy &) = delete;

    bool isRunning() const { return m_port > 0; }
    QString whyNot() const { return m_whyNot; }
    // "http://127.0.0.1:<port>", the value for http_proxy.
    QString url() const;
    // Lines of Squid's access log so far (one per request it handled).
    QStringList accessLog() const;
    // Lines of Squid's own log (cache.log) so far: what it says about its stores, and why it
    // stopped.
    QStringList cacheLog() const;

private:
    void start(Caching caching, const QStringList &leftOut, Store store,
               const SignIn *signIn = nullptr);
    // The lines that ask for signIn, or empty with m_whyNot set.
    QString signInLines(const SignIn &signIn);

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_whyNot;
};
