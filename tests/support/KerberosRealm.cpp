/*
 * Sets up a throwaway MIT Kerberos realm for tests, step by step in the constructor. It checks
 * that the four tools are found, writes a client and a KDC configuration into the temporary
 * folder, creates the database, adds each user and the HTTP/localhost principal with its keytab,
 * then starts krb5kdc and waits until its port accepts connections. Every helper that runs a tool
 * points KRB5_CONFIG at the folder, so the machine's own settings are never used. A failing step
 * stores its reason in m_whyNot and returns early, leaving m_port at 0, which is what isRunning()
 * reads.
 */
#include "KerberosRealm.h"

#include "LocalService.h"
#include "TestServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace {

// Looks only in these three folders, not in PATH; an empty result means the tool is not there.
QString findTool(const QString &name)
{
    return QStandardPaths::findExecutable(
        name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin")});
}

// True only when the whole UTF-8 text was written. An empty text still creates or truncates the
// file and counts as written, which the empty ACL file below relies on.
bool writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

} // namespace

KerberosRealm::KerberosRealm(const QStringList &users)
{
#ifdef Q_OS_WIN
    // On Windows the constructor stops here, so m_port stays 0 and nothing below runs.
    m_whyNot = QStringLiteral("the MIT KDC here is a Linux program; a Windows test under Wine "
                              "does not start it");
    return;
#endif
    // All four tools are checked before anything is written, so a missing one is reported by name
    // and the folder is left untouched.
    for (const char *tool : {"krb5kdc", "kdb5_util", "kadmin.local", "kinit"}) {
        if (findTool(QString::fromLatin1(tool)).isEmpty()) {
            m_whyNot = QStringLiteral("%1 is not installed (Debian packages krb5-kdc, "
                                      "krb5-admin-server, krb5-user)")
                           .arg(QString::fromLatin1(tool));
            return;
        }
    }
    if (!m_dir.isValid()) {
        m_whyNot = QStringLiteral("no temporary folder for the realm");
        return;
    }
    // A proxy that drops root reads its keytab and the configuration here.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                            QFileDevice::ExeOther);
    // The port goes into both configurations, and m_port takes it only once the KDC accepts
    // connections on it.
    const int port = TestServer::deadPort();
    const QString dir = m_dir.path();
    const QString realm = QString::fromLatin1(Name);
    // Names are taken as given: "localhost" stays localhost, never what a lookup makes of it.
    const QString config = QStringLiteral("[libdefaults]\n"
                                          " default_realm = %1\n"
                                          " dns_lookup_kdc = false\n"
                                          " dns_lookup_realm = false\n"
                                          " rdns = false\n"
                                          " dns_canonicalize_hostname = false\n"
                                          " udp_preference_limit = 1\n"
                                          "[realms]\n"
                                          " %1 = {\n"
                                          "  kdc = 127.0.0.1:%2\n"
                                          " }\n"
                                          "[domain_realm]\n"
                                          " localhost = %1\n")
                               .arg(realm)
                               .arg(port);
    // The KDC listens on UDP and TCP at the same port. AcceptsOnLoopback below probes the TCP
    // listener, and udp_preference_limit = 1 in the client configuration makes clients send nearly
    // every request over TCP.
    const QString kdcConfig = QStringLiteral("[kdcdefaults]\n"
                                             " kdc_listen = 127.0.0.1:%2\n"
                                             " kdc_tcp_listen = 127.0.0.1:%2\n"
                                             "[realms]\n"
                                             " %1 = {\n"
                                             "  database_name = %3/principal\n"
                                             "  key_stash_file = %3/stash\n"
                                             "  acl_file = %3/kadm5.acl\n"
                                             " }\n"
                                             "[logging]\n"
                                             " kdc = FILE:%3/kdc.log\n")
                                  .arg(realm)
                                  .arg(port)
                                  .arg(dir);
    // kadm5.acl is written empty only so that the file acl_file names exists.
    if (!writeFile(configFile(), config) ||
        !writeFile(dir + QStringLiteral("/kdc.conf"), kdcConfig) ||
        !writeFile(dir + QStringLiteral("/kadm5.acl"), QString())) {
        m_whyNot = QStringLiteral("cannot write the realm's configuration");
        return;
    }
    // Creates the principal database with a stash file (-s), so krb5kdc can start later without
    // being asked for the master password given with -P.
    if (!run(findTool(QStringLiteral("kdb5_util")),
             {QStringLiteral("create"), QStringLiteral("-s"), QStringLiteral("-r"), realm,
              QStringLiteral("-P"), QStringLiteral("master-of-the-test-realm")}))
        return;
    const QString kadmin = findTool(QStringLiteral("kadmin.local"));
    for (const QString &user : users) {
        // Splits at the first '=' only: "u=a=b" gives name "u" and password "a=b". A user is kept
        // in m_users only after addprinc succeeded, and the first failure ends the constructor.
        const QString name = user.section(QLatin1Char('='), 0, 0);
        const QString password = user.section(QLatin1Char('='), 1);
        if (!run(kadmin, {QStringLiteral("-r"), realm, QStringLiteral("-q"),
                          QStringLiteral("addprinc -pw %1 %2").arg(password, name)}))
            return;
        m_users << user;
    }
    // The service principal gets a random key, and ktadd exports it into the keytab that
    // serviceEnvironment() points KRB5_KTNAME at.
    if (!run(kadmin, {QStringLiteral("-r"), realm, QStringLiteral("-q"),
                      QStringLiteral("addprinc -randkey HTTP/localhost")}) ||
        !run(kadmin, {QStringLiteral("-r"), realm, QStringLiteral("-q"),
                      QStringLiteral("ktadd -k %1 HTTP/localhost").arg(serviceKeytab())}))
        return;
    // Readable by others, like the folder above, so a service running as another user can open the
    // keytab and the configuration.
    QFile::setPermissions(serviceKeytab(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadOther);
    QFile::setPermissions(configFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadOther);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KRB5_CONFIG"), configFile());
    environment.insert(QStringLiteral("KRB5_KDC_PROFILE"), dir + QStringLiteral("/kdc.conf"));
    m_kdc.setProcessEnvironment(environment);
    m_kdc.setProcessChannelMode(QProcess::MergedChannels);
    // -n keeps krb5kdc in the foreground, so m_kdc tracks the server process itself and the state
    // check below means the KDC has ended.
    m_kdc.start(findTool(QStringLiteral("krb5kdc")),
                {QStringLiteral("-n"), QStringLiteral("-r"), realm});
    if (!m_kdc.waitForStarted(5000)) {
        m_whyNot = QStringLiteral("krb5kdc did not start: ") + m_kdc.errorString();
        return;
    }
    QElapsedTimer waited;
    waited.start();
    // Polls every 50 ms for up to 10 s, and each probe can wait up to 200 ms more. m_port is set
    // only when the port accepts, so isRunning() becomes true only then. If the KDC exits first,
    // its merged output and the kdc.log lines go into whyNot().
    while (waited.elapsed() < 10000) {
        if (m_kdc.state() != QProcess::Running) {
            m_whyNot = QStringLiteral("krb5kdc stopped at once: ") +
                       QString::fromLocal8Bit(m_kdc.readAll()).trimmed() + QLatin1Char(' ') +
                       log().join(QLatin1Char(' '));
            return;
        }
        if (AcceptsOnLoopback(port)) {
            m_port = port;
            return;
        }
        QThread::msleep(50);
    }
    m_whyNot = QStringLiteral("krb5kdc did not listen within 10 s");
}

KerberosRealm::~KerberosRealm()
{
    // Ends the KDC with SIGTERM, then kills it if it has not stopped within 5 s; returns at once
    // when the KDC was never started.
    StopService(m_kdc, 5000);
}

QString KerberosRealm::configFile() const
{
    return m_dir.filePath(QStringLiteral("krb5.conf"));
}

QString KerberosRealm::serviceKeytab() const
{
    return m_dir.filePath(QStringLiteral("http.keytab"));
}

QString KerberosRealm::emptyTicketCache() const
{
    return QStringLiteral("FILE:") + m_dir.filePath(QStringLiteral("no-ticket.ccache"));
}

// If a user appears more than once, the last entry's password is used; a name not in m_users sends
// an empty password. Each user gets a cache file of their own, user.ccache, so caches of different
// users do not mix.
QString KerberosRealm::ticketCache(const QString &user)
{
    QString password;
    for (const QString &entry : m_users) {
        if (entry.section(QLatin1Char('='), 0, 0) == user)
            password = entry.section(QLatin1Char('='), 1);
    }
    const QString cache =
        QStringLiteral("FILE:") + m_dir.filePath(user + QStringLiteral(".ccache"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KRB5_CONFIG"), configFile());
    environment.insert(QStringLiteral("KRB5CCNAME"), cache);
    QProcess kinit;
    kinit.setProcessEnvironment(environment);
    kinit.setProcessChannelMode(QProcess::MergedChannels);
    kinit.start(findTool(QStringLiteral("kinit")), {user + QLatin1Char('@') + QLatin1String(Name)});
    // The password goes to kinit on its input with a newline, then the input is closed so kinit
    // does not wait for more.
    kinit.write(password.toUtf8() + '\n');
    kinit.closeWriteChannel();
    // A failure sets m_whyNot but not m_port, so isRunning() stays true and the caller has to
    // check for an empty result.
    if (!kinit.waitForFinished(10000) || kinit.exitCode() != 0) {
        m_whyNot = QStringLiteral("kinit %1 failed: ").arg(user) +
                   QString::fromLocal8Bit(kinit.readAll()).trimmed();
        return {};
    }
    return cache;
}

QProcessEnvironment KerberosRealm::serviceEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KRB5_CONFIG"), configFile());
    environment.insert(QStringLiteral("KRB5_KTNAME"), QStringLiteral("FILE:") + serviceKeytab());
    // "none" turns off the replay cache, so the service writes no replay cache file.
    environment.insert(QStringLiteral("KRB5RCACHETYPE"), QStringLiteral("none"));
    return environment;
}

QStringList KerberosRealm::log() const
{
    // Empty until the KDC has written its log, or when the file cannot be read.
    return ReadLines(m_dir.filePath(QStringLiteral("kdc.log")));
}

bool KerberosRealm::run(const QString &program, const QStringList &arguments,
                        const QByteArray &input)
{
    // The same environment the KDC gets, so kdb5_util and kadmin.local act on this folder's
    // database.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KRB5_CONFIG"), configFile());
    environment.insert(QStringLiteral("KRB5_KDC_PROFILE"),
                       m_dir.filePath(QStringLiteral("kdc.conf")));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    // Success needs a normal exit with code 0 within 30 s, and a program that cannot start fails
    // here too. Otherwise the process is killed, and m_whyNot carries the command line and its
    // merged output.
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
        process.exitCode() == 0)
        return true;
    process.kill();
    m_whyNot = QStringLiteral("%1 %2 failed: %3")
                   .arg(program, arguments.join(QLatin1Char(' ')),
                        QString::fromLocal8Bit(process.readAll()).trimmed());
    return false;
}
