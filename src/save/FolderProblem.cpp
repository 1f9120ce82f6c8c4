#include "FolderProblem.h"

#include "NativeFile.h"
#include "NativePath.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The name the probe's temporary file is made for; nothing is ever saved under it.
const QString ProbeName = QStringLiteral(".norvel-dl-probe");

// The first of path's folders that is there, path itself included.
QString nearestExisting(QString path)
{
    while (!QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    return path;
}

} // namespace

QString FileCreationProblem(const QString &folder)
{
    // Created by the call a download's save makes its temporary file with, so that the answer is
    // the one a download would get; but only the file: a whole save would start and join its
    // writing thread for every probe.
    NativeFile::Temporary probe;
    const int error = NativeFile::openTemporary(NativeFile::pathOf(QDir(folder).absolutePath()),
                                                NativeFile::pathOf(ProbeName), &probe);
    NativeFile::discard(&probe);
    return error == 0 ? QString() : qt_error_string(error);
}

QString FolderProblem(const QString &folder)
{
    const QString path = QDir(folder).absolutePath();
    const QFileInfo info(path);
    if (info.exists() && !info.isDir())
        return QStringLiteral("Not a directory");
    if (!info.exists() && !QDir().mkpath(path)) {
        // mkpath says nothing of why: what stands in the way is the nearest part that is there.
        const QString existing = nearestExisting(path);
        if (!QFileInfo(existing).isDir())
            return QStringLiteral("Not a directory");
        const QString why = FileCreationProblem(existing);
        return why.isEmpty() ? QStringLiteral("the folder cannot be made") : why;
    }
    return FileCreationProblem(path);
}
