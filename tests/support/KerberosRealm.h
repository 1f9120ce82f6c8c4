#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A Kerberos realm of its own that a test starts: a real MIT KDC (krb5kdc) on a free loopback
// port, its database, configuration and logs in a temporary folder, users with passwords, the
// keytab of a proxy's service HTTP/localhost, and ticket caches that kinit fills for a user.
// Nothing of the machine's own Kerberos settings is read or changed: whoever uses the realm is
// given KRB5_CONFIG (and for a service KRB5_KTNAME) pointing here. Runs from construction until
// destruction; when a part is missing or the KDC does not come up, isRunning() is false and
// whyNot() says why, for the test to skip with.
class KerberosRealm
{
public:
    static constexpr const char *Name = "NORVEL.TEST";

    // users: "name=password" each.
    explicit KerberosRealm(const QStringList &users);
    ~KerberosRealm();
    KerberosRealm(const KerberosRealm &) = delete;
    KerberosRealm &operator=(const KerberosRealm &) = delete;

    bool isRunning() const { return m_port > 0; }
    QString whyNot() const { return m_whyNot; }
    // The configuration a client or a service reads (KRB5_CONFIG).
    QString configFile() const;
    // The keytab of HTTP/localhost@NORVEL.TEST, readable by a service that drops root (Squid).
    QString serviceKeytab() const;
    // A ticket cache (a value for KRB5CCNAME) holding user's ticket-granting ticket, got with
    // kinit and the user's password; empty when kinit failed (whyNot() says why).
    QString ticketCache(const QString &user);
    // A ticket cache with no ticket in it: the user who has not signed in.
    QString emptyTicketCache() const;
    // What a service of the realm needs in its environment: KRB5_CONFIG, KRB5_KTNAME and no
    // replay cache on the disk.
    QProcessEnvironment serviceEnvironment() const;
    // Lines of the KDC's log so far.
    QStringList log() const;

private:
    bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {});

    QTemporaryDir m_dir;
    QProcess m_kdc;
    QStringList m_users;
    int m_port = 0;
    QString m_whyNot;
};
