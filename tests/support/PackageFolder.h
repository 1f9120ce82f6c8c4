#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// A fresh folder for a save of pkg.exe, removed with the object: the file's bytes, and what the
// folder holds, hidden temporaries included.
struct PackageFolder
{
    QTemporaryDir dir;

    QString target() const { return dir.filePath(QStringLiteral("pkg.exe")); }

    // An earlier pkg.exe, as a download before this one left it.
    bool writeTarget(const QByteArray &content) const
    {
        QFile file(target());
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }
    QByteArray readTarget() const
    {
        QFile file(target());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QStringList entries() const
    {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};
