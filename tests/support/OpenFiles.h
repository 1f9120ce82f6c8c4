#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

// The files in folder that this process still holds open, unnamed temporaries included (Linux
// shows them as "<folder>/#<inode> (deleted)"). Read from /proc: empty on other systems.
inline QStringList openFilesIn(const QString &folder)
{
    QStringList open;
    const QString prefix = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System)) {
        const QString link = QFile::symLinkTarget(fds.filePath(fd));
        if (link.startsWith(prefix))
            open.append(link);
    }
    return open;
}
