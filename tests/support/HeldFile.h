#pragma once

#include <QFile>
#include <QString>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

// A second handle on an existing file for as long as this lives, as a running program or a
// virus scanner keeps one. On Windows it lets others read and write the file, and rename or
// delete it only with shareDelete: without it Windows refuses both while it is open. On Unix an
// open file stands in the way of nothing, and shareDelete changes nothing.
class HeldFile
{
public:
    HeldFile(const QString &path, bool shareDelete)
    {
#ifdef Q_OS_WIN
        DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        if (shareDelete)
            share |= FILE_SHARE_DELETE;
        m_handle = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ, share,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
        Q_UNUSED(shareDelete);
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
#endif
    }
    ~HeldFile()
    {
#ifdef Q_OS_WIN
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
#else
        if (m_fd >= 0)
            ::close(m_fd);
#endif
    }
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    bool isOpen() const
    {
#ifdef Q_OS_WIN
        return m_handle != INVALID_HANDLE_VALUE;
#else
        return m_fd >= 0;
#endif
    }

private:
#ifdef Q_OS_WIN
    HANDLE m_handle = INVALID_HANDLE_VALUE;
#else
    int m_fd = -1;
#endif
};
