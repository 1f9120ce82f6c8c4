#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>

// What the tests' own services (SquidProxy, KerberosRealm) share: whether one listens yet, its
// log's lines, and its end.

// Whether something accepts connections on port of 127.0.0.1.
inline bool AcceptsOnLoopback(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    return socket.waitForConnected(200);
}

// The lines of a text file; none when it cannot be read.
inline QStringList ReadLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Asks a service to end (SIGTERM), and kills it when it has not within waitMs.
inline void StopService(QProcess &process, int waitMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
