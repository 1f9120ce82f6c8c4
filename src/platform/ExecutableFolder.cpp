/*
 * Finds the folder of the running executable without an application object, from the module's file
 * name on Windows or the /proc/self/exe link elsewhere.
 */
#include "ExecutableFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <string>
#endif

QString executableFolder()
{
#ifdef Q_OS_WIN
    std::wstring buffer(32768, L'\0'); // the longest path Windows has
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A length equal to the buffer size means the path was cut short, so it counts as failure.
    if (length == 0 || length >= buffer.size())
        return {};
    const QString path =
        QDir::fromNativeSeparators(QString::fromWCharArray(buffer.data(), int(length)));
#else
    // Where QCoreApplication looks on Linux too.
    const QString path = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
#endif
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}
