/*
 * Converts QString paths to NativeFile paths and back: wide strings with native separators on
 * Windows, and file-system-encoded bytes elsewhere.
 */
#include "NativePath.h"

#include <QDir>
#include <QFile>

namespace NativeFile {

Path pathOf(const QString &path)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path).toStdWString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

QString fromPath(const Path &path)
{
#ifdef Q_OS_WIN
    // Gives back '/' separators, whichever separators the native path held.
    return QDir::fromNativeSeparators(QString::fromStdWString(path));
#else
    return QFile::decodeName(QByteArray::fromStdString(path));
#endif
}

} // namespace NativeFile
