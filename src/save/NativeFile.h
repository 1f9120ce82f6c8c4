#pragma once

#include <QtGlobal>
#include <cstdint>
#include <string>

// The few file-system calls the save path needs, on the platform's own handles and paths.
// Nothing here touches a Qt object, so the flusher thread may call any of it. Each call returns
// 0 or the platform's error number (errno, or GetLastError() on Windows).
namespace NativeFile {

#ifdef Q_OS_WIN
using Handle = void *;
using Path = std::wstring;
#else
using Handle = int;
using Path = std::string;
#endif

Handle invalidHandle();

// A file being written beside its target.
struct Temporary
{
    Handle handle = invalidHandle();
    // Its name while it has one: empty for an unnamed file (Linux O_TMPFILE) and once placed.
    Path path;
};

// Creates a temporary for folder/name in folder: unnamed where the file system allows, else
// named ".<name>.part-XXXXXX", created exclusively (never through an existing name or link).
// It takes the permission bits of an existing regular file at folder/name, less set-user-id,
// set-group-id, sticky and write for others (Unix); a new file gets 0666 under the umask. A
// folder there is refused.
// A running download holds a lock on its temporary (Unix; on Windows it is open without
// sharing), which tells it apart from one an earlier run left behind (StaleTemporaries).
int openTemporary(const Path &folder, const Path &name, Temporary *temporary);

// Whether openTemporary() may make unnamed files where the file system offers them (the
// default). Tests switch it off to see the named form that vfat, SMB and NFS folders get.
void allowUnnamedTemporaries(bool allowed);
int writeAll(Handle handle, const char *data, std::int64_t size);
// Empties the file and writes from its start again.
int truncateToZero(Handle handle);
// Flushes the file's data (and what is needed to read it back) to the disk.
int flushData(Handle handle);
// Asks the system to start writing the given range to the disk without waiting for it, so that
// a later flushData() finds little left to do (Linux; elsewhere nothing). Errors are left to
// flushData().
void startWriteback(Handle handle, std::int64_t offset, std::int64_t length);
// Reads up to size bytes at offset into data; *read is how many came (0 at the end).
int readAt(Handle handle, std::int64_t offset, char *data, std::int64_t size, std::int64_t *read);
// Sets the file's modification time, in milliseconds since 1970-01-01 UTC. A rename keeps it.
int setModificationTime(Handle handle, std::int64_t msSinceEpoch);
// Keeps value under name with the temporary's file (an extended attribute "user.<name>" on
// Linux, a stream "<file>:<name>" on Windows), so that it goes where the file goes. Fails where
// the file system keeps no such data (FAT, some network file systems, Wine). On Windows this
// changes the file's modification time: set that after it.
int setAttribute(const Temporary &temporary, const char *name, const std::string &value);
// Reads what setAttribute() kept under name with file, never through a link; at most 4 KiB.
int readAttribute(const Path &file, const char *name, std::string *value);
// Renames the temporary over folder/name in one step; whatever is there (a file, or a link,
// which is replaced and not followed) is replaced. On Windows this closes the handle first.
int place(Temporary *temporary, const Path &folder, const Path &name);
// Flushes the folder's entries, so that a rename in it survives a power cut.
int flushFolder(const Path &folder);
// Closes the handle and removes the temporary if it is still there.
void discard(Temporary *temporary);

} // namespace NativeFile
