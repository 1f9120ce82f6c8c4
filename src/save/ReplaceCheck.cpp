#include "ReplaceCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#endif

#ifdef Q_OS_WIN

bool canReplace(const QString &target)
{
    const QString native = QDir::toNativeSeparators(QFileInfo(target).absoluteFilePath());
    const auto path = reinterpret_cast<const wchar_t *>(native.utf16());
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return true; // the link itself is replaced
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_READONLY))
        return false;
    // MoveFileExW does not replace a file that anyone has open, even one opened with delete
    // sharing, and a running program's image refuses write access: asking for write and delete
    // access and sharing nothing fails in each of these cases.
    HANDLE handle = CreateFileW(path, DELETE | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(handle);
    return true;
}

#else

bool canReplace(const QString &target)
{
    const QByteArray native = QFile::encodeName(target);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return false;

    // A sticky folder (like /tmp) lets only the file's owner, the folder's owner or root
    // replace a file.
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    struct stat folderStat;
    const uid_t me = ::geteuid();
    if (::stat(folder.constData(), &folderStat) == 0 && (folderStat.st_mode & S_ISVTX) && me != 0 &&
        me != st.st_uid && me != folderStat.st_uid)
        return false;

#if defined(Q_OS_LINUX)
    // Not even root may rename over an immutable or append-only file. Links carry no flags.
    if (S_ISREG(st.st_mode)) {
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            int flags = 0;
            const bool fixed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                               (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL));
            ::close(fd);
            if (fixed)
                return false;
        }
    }
#endif
    return true;
}

#endif
