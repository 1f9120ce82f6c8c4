#include "SquidProxy.h"

#include "LocalService.h"
#include "TestServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace {

QString findSquid()
{
    const QString inPath = QStandardPaths::findExecutable(QStringLiteral("squid"));
    if (!inPath.isEmpty())
        return inPath;
    return QStandardPaths::findExecutable(QStringLiteral("squid"), {QStringLiteral("/usr/sbin")});
}

// The lines that give a shared cache its store, in `dir`.
QString storeLines(SquidProxy::Store store, const QString &dir)
{
    const QString ufs = QStringLiteral("cache_dir ufs %1/ufs 512 16 256\n").arg(dir);
    switch (store) {
    case SquidProxy::Store::Memory:
        return {};
    case SquidProxy::Store::Rock:
        return QStringLiteral("cache_dir rock %1/rock 512\n").arg(dir);
    case SquidProxy::Store::Ufs:
        return ufs;
    case SquidProxy::Store::UfsDiskOnly:
        // After the shared lines, so that it overrides their limit.
        return ufs + QStringLiteral("maximum_object_size_in_memory 512 KB\n");
    }
    return {};
}

} // namespace

SquidProxy::SquidProxy(Caching caching, const QStringList &leftOut, Store store)
{
    start(caching, leftOut, store);
}

SquidProxy::SquidProxy(PasswordRequired)
{
    // Basic with no user in the list: every request is asked for a password, and none is right.
    const SignIn nobody;
    start(Caching::None, {}, Store::Memory, &nobody);
}

SquidProxy::SquidProxy(const SignIn &signIn)
{
    start(Caching::None, {}, Store::Memory, &signIn);
}

QString SquidProxy::signInLines(const SignIn &signIn)
{
    QString checker;
    QString program;
    QString accepted = QStringLiteral("REQUIRED");
    switch (signIn.scheme) {
    case SignIn::Scheme::Basic: {
        checker = QStringLiteral("/usr/lib/squid/basic_ncsa_auth");
        QFile passwords(m_dir.filePath(QStringLiteral("passwords")));
        if (!passwords.open(QIODevice::WriteOnly)) {
            m_whyNot = QStringLiteral("cannot write the proxy's list of passwords");
            return {};
        }
        passwords.close();
        if (!signIn.user.isEmpty()) {
            const QString htpasswd = QStandardPaths::findExecutable(QStringLiteral("htpasswd"));
            QProcess add;
            if (!htpasswd.isEmpty()) {
                add.start(htpasswd, {QStringLiteral("-bm"), passwords.fileName(), signIn.user,
                                     signIn.password});
            }
            if (htpasswd.isEmpty() || !add.waitForFinished(10000) || add.exitCode() != 0) {
                m_whyNot = QStringLiteral("htpasswd could not write the proxy's list of "
                                          "passwords (Debian package apache2-utils)");
                return {};
            }
        }
        QFile::setPermissions(passwords.fileName(), QFileDevice::ReadOwner |
                                                        QFileDevice::WriteOwner |
                                                        QFileDevice::ReadOther);
        program = QStringLiteral("auth_param basic program %1 %2\n"
                                 "auth_param basic realm office\n")
                      .arg(checker, passwords.fileName());
        break;
    }
    case SignIn::Scheme::Ntlm: {
        checker = QStringLiteral(NORVEL_SOURCE_DIR "/tests/support/ntlm/ntlm-helper");
        const QString domain = signIn.user.section(QLatin1Char('\\'), 0, 0);
        const QString name = signIn.user.section(QLatin1Char('\\'), 1);
        program = QStringLiteral("auth_param ntlm program %1 %2 %3 %4\n"
                                 "auth_param ntlm children 2\n")
                      .arg(checker, domain, name, signIn.password);
        break;
    }
    case SignIn::Scheme::Negotiate:
        checker = QStringLiteral("/usr/lib/squid/negotiate_kerberos_auth");
        // Any key of the keytab; the user let in is the ACL's.
        program = QStringLiteral("auth_param negotiate program %1 -s GSS_C_NO_NAME\n"
                                 "auth_param negotiate children 2\n"
                                 "auth_param negotiate keep_alive on\n")
                      .arg(checker);
        accepted = signIn.user;
        break;
    }
    if (!QFile::exists(checker)) {
        m_whyNot = QStringLiteral("no %1 to check sign-ins with").arg(checker);
        return {};
    }
    // A request of another user, or of none, is asked again (407): the last ACL of the line
    // that refuses it is the sign-in's.
    return program + QStringLiteral("acl users proxy_auth %1\n"
                                    "http_access deny !users\n"
                                    "http_access allow localhost\n")
                         .arg(accepted);
}

void SquidProxy::start(Caching caching, const QStringList &leftOut, Store store,
                       const SignIn *signIn)
{
#ifdef Q_OS_WIN
    // Wine runs Windows programs; the Squid installed here is a Linux one.
    m_whyNot = QStringLiteral("Squid here is a Linux program, which a Windows test under Wine "
                              "does not start; the proxy test runs on Linux");
    return;
#endif
    const QString squid = findSquid();
    if (squid.isEmpty()) {
        m_whyNot = QStringLiteral("squid is not installed (Debian package squid)");
        return;
    }
    if (!m_dir.isValid()) {
        m_whyNot = QStringLiteral("no temporary folder for squid");
        return;
    }
    // Started as root, Squid drops to its own user, which must still write its logs here.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther);
    const int port = TestServer::deadPort();
    const QString dir = m_dir.path();
    // Only this machine may use it; loopback targets are allowed (a stock configuration denies
    // to_localhost).
    QString access = QStringLiteral("http_access allow localhost\n");
    if (signIn) {
        access = signInLines(*signIn);
        if (access.isEmpty())
            return;
        m_process.setProcessEnvironment(signIn->environment);
    }
    QString config = QStringLiteral("http_port 127.0.0.1:%1\n"
                                    "%3"
                                    "http_access deny all\n"
                                    "visible_hostname norvel-test\n"
                                    "pinger_enable off\n"
                                    "shutdown_lifetime 0 seconds\n"
                                    "pid_filename %2/squid.pid\n"
                                    "access_log stdio:%2/access.log\n"
                                    "cache_log %2/cache.log\n"
                                    "cache_store_log none\n"
                                    "coredump_dir %2\n")
                         .arg(port)
                         .arg(dir, access);
    QString cacheLines = QStringLiteral("cache deny all\ncache_mem 8 MB\n");
    if (caching == Caching::Shared) {
        // The administrators' own lines, so that what they are told is what is tested.
        QFile shared(QStringLiteral(NORVEL_SOURCE_DIR "/docs/squid-many-machines.conf"));
        if (!shared.open(QIODevice::ReadOnly)) {
            m_whyNot = QStringLiteral("cannot read ") + shared.fileName();
            return;
        }
        cacheLines.clear();
        QStringList notFound = leftOut;
        for (const QString &line : QString::fromUtf8(shared.readAll()).split(QLatin1Char('\n'))) {
            const QString key = line.section(QLatin1Char(' '), 0, 0).trimmed();
            if (!line.startsWith(QLatin1Char('#')) && leftOut.contains(key)) {
                notFound.removeAll(key);
                continue;
            }
            cacheLines += line + QLatin1Char('\n');
        }
        // A line that is not there to leave out would measure the lines as they are, under
        // another name.
        if (!notFound.isEmpty()) {
            m_whyNot = QStringLiteral("no line to leave out in %1: %2")
                           .arg(shared.fileName(), notFound.join(QStringLiteral(", ")));
            return;
        }
    }
    if (store != Store::Memory && caching != Caching::Shared) {
        m_whyNot = QStringLiteral("a disk store is for a shared cache; this proxy caches nothing");
        return;
    }
    config += cacheLines + storeLines(store, dir);
    QFile file(m_dir.filePath(QStringLiteral("squid.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) != config.size()) {
        m_whyNot = QStringLiteral("cannot write squid.conf");
        return;
    }
    file.close();

    // A service name of its own: Squid names its shared memory after it, and two instances of
    // one name (a system Squid, a parallel test) would clash.
    const QString service = QStringLiteral("norveltest%1").arg(port);
    const QStringList arguments{QStringLiteral("-N"), QStringLiteral("-n"), service,
                                QStringLiteral("-f"), file.fileName()};
    if (store != Store::Memory) {
        // Squid uses a disk store only once squid -z has made it; in the foreground (-N), -z
        // returns when the store is there.
        QProcess make;
        make.setProcessChannelMode(QProcess::MergedChannels);
        make.start(squid, arguments + QStringList{QStringLiteral("-z")});
        if (!make.waitForFinished(60000) || make.exitStatus() != QProcess::NormalExit ||
            make.exitCode() != 0) {
            make.kill();
            m_whyNot = QStringLiteral("squid -z did not make the store: ") +
                       QString::fromLocal8Bit(make.readAll()).trimmed() + QLatin1Char(' ') +
                       cacheLog().join(QLatin1Char(' '));
            return;
        }
    }

    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(squid, arguments);
    if (!m_process.waitForStarted(5000)) {
        m_whyNot = QStringLiteral("squid did not start: ") + m_process.errorString();
        return;
    }
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 15000) {
        if (m_process.state() != QProcess::Running) {
            m_whyNot = QStringLiteral("squid stopped at once: ") +
                       QString::fromLocal8Bit(m_process.readAll()).trimmed();
            return;
        }
        // Squid loads a disk store after it starts listening: a client let in before that
        // would meet a store still loading.
        const bool loaded = store == Store::Memory ||
                            cacheLog()
                                .join(QLatin1Char('\n'))
                                .contains(QLatin1String("Finished rebuilding storage from disk"));
        if (loaded && AcceptsOnLoopback(port)) {
            m_port = port;
            return;
        }
        QThread::msleep(100);
    }
    m_whyNot = store == Store::Memory
                   ? QStringLiteral("squid did not listen within 15 s")
                   : QStringLiteral("squid did not listen and load its store within 15 s");
}

SquidProxy::~SquidProxy()
{
    StopService(m_process, 10000);
}

QString SquidProxy::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QStringList SquidProxy::accessLog() const
{
    return ReadLines(m_dir.filePath(QStringLiteral("access.log")));
}

QStringList SquidProxy::cacheLog() const
{
    return ReadLines(m_dir.filePath(QStringLiteral("cache.log")));
}
