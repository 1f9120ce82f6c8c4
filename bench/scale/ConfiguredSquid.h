#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real Squid on 127.0.0.1 with the cache lines of docs/squid-many-machines.conf less the
// lines the benchmark leaves out (each given as the line's first word, "collapsed_forwarding"
// say), so that the cost of leaving a line out is measured on the same lines the administrators
// are given. Its configuration, logs and pid file live in a temporary folder; it may forward to
// loopback addresses. Runs from construction until destruction; isRunning() false and whyNot()
// say when it could not be started.
class ConfiguredSquid
{
public:
    explicit ConfiguredSquid(const QStringList &leftOut = {});
    ~ConfiguredSquid();
    ConfiguredSquid(const ConfiguredSquid &) = delete;
    ConfiguredSquid &operator=(const ConfiguredSquid &) = delete;

    bool isRunning() const { return m_port > 0; }
    QString whyNot() const { return m_whyNot; }
    // "http://127.0.0.1:<port>", the value for http_proxy.
    QString url() const;
    // The lines of docs/squid-many-machines.conf left out, as asked; for naming a round.
    QStringList leftOut() const { return m_leftOut; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QStringList m_leftOut;
    int m_port = 0;
    QString m_whyNot;
};
