#include "StaleTemporaries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr int SuffixLength = 6;

bool isLetterOrDigit(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// Removes path if it is a regular file that no running download holds.
bool removeIfStale(const QString &path)
{
#ifdef Q_OS_WIN
    // A running download keeps its temporary open without sharing, so Windows refuses to
    // delete it; a link or junction is not a temporary.
    const QFileInfo info(path);
    if (info.isSymbolicLink() || info.isJunction() || !info.isFile())
        return false;
    return QFile::remove(path);
#else
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false; // gone meanwhile, or a link (O_NOFOLLOW)
    struct stat st;
    // A running download holds a lock on its temporary; one that nobody holds is left over.
    const bool stale =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool removed = stale && ::unlink(native.constData()) == 0;
    ::close(fd);
    return removed;
#endif
}

} // namespace

bool isTemporaryOf(const QString &fileName, const QString &name)
{
    const QString prefix = QLatin1Char('.') + name + QStringLiteral(".part-");
    if (name.isEmpty() || fileName.size() != prefix.size() + SuffixLength ||
        !fileName.startsWith(prefix))
        return false;
    for (int i = prefix.size(); i < fileName.size(); ++i) {
        if (!isLetterOrDigit(fileName.at(i)))
            return false;
    }
    return true;
}

int removeStaleTemporaries(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    int removed = 0;
    const QStringList entries =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (isTemporaryOf(entry, name) && removeIfStale(dir.filePath(entry)))
            ++removed;
    }
    return removed;
}
