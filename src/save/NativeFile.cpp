#include "NativeFile.h"

#include <atomic>
#include <random>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace NativeFile {

namespace {

// Six letters or digits for a temporary's name; a clash is retried, so they need only be
// unlikely to repeat, not secret.
template <typename Char> std::basic_string<Char> randomSuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, sizeof(letters) - 2);
    std::basic_string<Char> suffix;
    for (int i = 0; i < 6; ++i)
        suffix += static_cast<Char>(letters[pick(generator)]);
    return suffix;
}

// The named form of a temporary: hidden, and telling whose it is.
template <typename Char>
std::basic_string<Char> temporaryPath(const std::basic_string<Char> &folder,
                                      const std::basic_string<Char> &name)
{
    std::basic_string<Char> path = folder;
    path += static_cast<Char>('/');
    path += static_cast<Char>('.');
    path += name;
    for (const char c : std::string(".part-"))
        path += static_cast<Char>(c);
    return path + randomSuffix<Char>();
}

constexpr int NameAttempts = 100;

std::atomic<bool> unnamedAllowed{true};

} // namespace

#ifdef Q_OS_WIN

Handle invalidHandle()
{
    return INVALID_HANDLE_VALUE;
}

int openTemporary(const Path &folder, const Path &name, Temporary *temporary)
{
    // A folder in the target's place could not be replaced at the end: refuse it now.
    const DWORD attributes = GetFileAttributesW((folder + L"/" + name).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return static_cast<int>(ERROR_ACCESS_DENIED);
    // Windows has no unnamed files: always a named temporary.
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        const Path path = temporaryPath(folder, name);
        // Read too: the signature check reads the file through this handle before the rename.
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            temporary->handle = handle;
            temporary->path = path;
            return 0;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return static_cast<int>(error);
    }
    return static_cast<int>(ERROR_FILE_EXISTS);
}

int writeAll(Handle handle, const char *data, std::int64_t size)
{
    while (size > 0) {
        const DWORD part = size > (1 << 30) ? DWORD(1 << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle, data, part, &written, nullptr))
            return static_cast<int>(GetLastError());
        data += written;
        size -= written;
    }
    return 0;
}

int truncateToZero(Handle handle)
{
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(handle, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(handle))
        return static_cast<int>(GetLastError());
    return 0;
}

int flushData(Handle handle)
{
    return FlushFileBuffers(handle) ? 0 : static_cast<int>(GetLastError());
}

void startWriteback(Handle, std::int64_t, std::int64_t) {}

int setModificationTime(Handle handle, std::int64_t msSinceEpoch)
{
    // FILETIME counts 100 ns from 1601-01-01.
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(msSinceEpoch + 11644473600000LL) * 10000ULL;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFULL);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return SetFileTime(handle, nullptr, nullptr, &time) ? 0 : static_cast<int>(GetLastError());
}

int readAt(Handle handle, std::int64_t offset, char *data, std::int64_t size, std::int64_t *read)
{
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFULL);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    const DWORD part = size > (1 << 30) ? DWORD(1 << 30) : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(handle, data, part, &got, &at)) {
        const DWORD error = GetLastError();
        if (error != ERROR_HANDLE_EOF)
            return static_cast<int>(error);
    }
    *read = got;
    return 0;
}

namespace {

std::wstring streamPath(const Path &file, const char *name)
{
    std::wstring path = file + L":";
    for (const char *c = name; *c; ++c)
        path += static_cast<wchar_t>(*c);
    return path;
}

} // namespace

int setAttribute(const Temporary &temporary, const char *name, const std::string &value)
{
    if (temporary.path.empty())
        return ERROR_INVALID_PARAMETER;
    // The temporary is open without sharing, so the stream is opened through its name with the
    // same access; it is a part of the same file.
    HANDLE stream = CreateFileW(streamPath(temporary.path, name).c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (stream == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    const int error = writeAll(stream, value.data(), static_cast<std::int64_t>(value.size()));
    CloseHandle(stream);
    return error;
}

int readAttribute(const Path &file, const char *name, std::string *value)
{
    HANDLE stream = CreateFileW(streamPath(file, name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (stream == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    char buffer[4096];
    DWORD read = 0;
    const BOOL ok = ReadFile(stream, buffer, sizeof buffer, &read, nullptr);
    const int error = ok ? 0 : static_cast<int>(GetLastError());
    CloseHandle(stream);
    if (error == 0)
        value->assign(buffer, read);
    return error;
}

int place(Temporary *temporary, const Path &folder, const Path &name)
{
    // MoveFileExW cannot move a file that is open without sharing; the data was flushed.
    if (temporary->handle != INVALID_HANDLE_VALUE) {
        CloseHandle(temporary->handle);
        temporary->handle = INVALID_HANDLE_VALUE;
    }
    const Path target = folder + L"/" + name;
    // WRITE_THROUGH: returns only once the rename itself is on the disk.
    if (!MoveFileExW(temporary->path.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return static_cast<int>(GetLastError());
    temporary->path.clear();
    return 0;
}

int flushFolder(const Path &)
{
    // MOVEFILE_WRITE_THROUGH already waited for the rename.
    return 0;
}

void discard(Temporary *temporary)
{
    if (temporary->handle != INVALID_HANDLE_VALUE) {
        CloseHandle(temporary->handle);
        temporary->handle = INVALID_HANDLE_VALUE;
    }
    if (!temporary->path.empty()) {
        DeleteFileW(temporary->path.c_str());
        temporary->path.clear();
    }
}

#else

Handle invalidHandle()
{
    return -1;
}

int openTemporary(const Path &folder, const Path &name, Temporary *temporary)
{
    // An existing file keeps its permissions when it is replaced, as an editor's save would.
    const Path target = folder + "/" + name;
    struct stat existing;
    const bool exists = ::lstat(target.c_str(), &existing) == 0;
    // A folder in the target's place could not be replaced at the end: refuse it now.
    if (exists && S_ISDIR(existing.st_mode))
        return EISDIR;
    const bool keepMode = exists && S_ISREG(existing.st_mode);

    int fd = -1;
#ifdef O_TMPFILE
    // Unnamed: a crash leaves nothing behind in the folder. place() names it through /proc,
    // so only where that is mounted.
    if (unnamedAllowed && ::access("/proc/self/fd", X_OK) == 0) {
        fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        // EISDIR: a kernel without O_TMPFILE; EOPNOTSUPP: a file system without it.
        if (fd < 0 && errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL)
            return errno;
    }
#endif
    if (fd < 0) {
        for (int attempt = 0; attempt < NameAttempts && fd < 0; ++attempt) {
            const Path path = temporaryPath(folder, name);
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0)
                temporary->path = path;
            else if (errno != EEXIST)
                return errno;
        }
        if (fd < 0)
            return EEXIST;
    }
    temporary->handle = fd;
    // Held until the file is closed: a left-over temporary is one that nobody holds.
    ::flock(fd, LOCK_EX | LOCK_NB);
    // Its permission bits, that is, but never set-user-id, set-group-id, sticky or write for
    // others: the new bytes are the server's, not those the earlier file's owner vouched for.
    if (keepMode)
        ::fchmod(fd, existing.st_mode & 0775);
    return 0;
}

int writeAll(Handle handle, const char *data, std::int64_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(handle, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= written;
    }
    return 0;
}

int truncateToZero(Handle handle)
{
    if (::ftruncate(handle, 0) != 0 || ::lseek(handle, 0, SEEK_SET) != 0)
        return errno;
    return 0;
}

int flushData(Handle handle)
{
#if defined(__APPLE__)
    // fsync() on macOS stops at the drive's cache.
    if (::fcntl(handle, F_FULLFSYNC) == 0)
        return 0;
    return ::fsync(handle) == 0 ? 0 : errno;
#else
    return ::fdatasync(handle) == 0 ? 0 : errno;
#endif
}

void startWriteback(Handle handle, std::int64_t offset, std::int64_t length)
{
#ifdef Q_OS_LINUX
    ::sync_file_range(handle, offset, length, SYNC_FILE_RANGE_WRITE);
#else
    (void)handle;
    (void)offset;
    (void)length;
#endif
}

int setModificationTime(Handle handle, std::int64_t msSinceEpoch)
{
    std::int64_t seconds = msSinceEpoch / 1000;
    std::int64_t ms = msSinceEpoch % 1000;
    if (ms < 0) { // before 1970: the remainder must not be negative
        ms += 1000;
        seconds -= 1;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT; // the access time stays
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(ms * 1000000);
    return ::futimens(handle, times) == 0 ? 0 : errno;
}

int readAt(Handle handle, std::int64_t offset, char *data, std::int64_t size, std::int64_t *read)
{
    ssize_t got;
    do
        got = ::pread(handle, data, static_cast<size_t>(size), static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return errno;
    *read = got;
    return 0;
}

int setAttribute(const Temporary &temporary, const char *name, const std::string &value)
{
    const std::string key = std::string("user.") + name;
    return ::fsetxattr(temporary.handle, key.c_str(), value.data(), value.size(), 0) == 0 ? 0
                                                                                          : errno;
}

int readAttribute(const Path &file, const char *name, std::string *value)
{
    const std::string key = std::string("user.") + name;
    char buffer[4096];
    // lgetxattr: a link at the name is not the file, and user attributes are never a link's.
    const ssize_t read = ::lgetxattr(file.c_str(), key.c_str(), buffer, sizeof buffer);
    if (read < 0)
        return errno;
    value->assign(buffer, static_cast<std::size_t>(read));
    return 0;
}

int place(Temporary *temporary, const Path &folder, const Path &name)
{
    if (temporary->path.empty()) {
        // An unnamed file cannot be renamed: give it a temporary name first. linkat() will not
        // replace an existing name, hence the rename after it.
        const Path self = "/proc/self/fd/" + std::to_string(temporary->handle);
        int error = EEXIST;
        for (int attempt = 0; attempt < NameAttempts && error == EEXIST; ++attempt) {
            const Path path = temporaryPath(folder, name);
            error = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0
                        ? 0
                        : errno;
            if (error == 0)
                temporary->path = path;
        }
        if (error != 0)
            return error;
    }
    const Path target = folder + "/" + name;
    if (::rename(temporary->path.c_str(), target.c_str()) != 0)
        return errno;
    temporary->path.clear();
    return 0;
}

int flushFolder(const Path &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

void discard(Temporary *temporary)
{
    if (temporary->handle >= 0) {
        ::close(temporary->handle);
        temporary->handle = -1;
    }
    if (!temporary->path.empty()) {
        ::unlink(temporary->path.c_str());
        temporary->path.clear();
    }
}

#endif

void allowUnnamedTemporaries(bool allowed)
{
    unnamedAllowed = allowed;
}

} // namespace NativeFile
