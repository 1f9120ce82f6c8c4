#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <string>

// The entity tag (ETag) a package's server gave it, kept with the saved file itself (an
// extended attribute on Linux, a stream of the file on NTFS) beside the size and modification
// time the file was put in place with. A file changed or replaced by hand since then, or one
// copied elsewhere, has another size or time, or no attribute at all, and so never carries
// another file's tag: its next download asks by time alone, as does every download where the
// file system keeps no such data (FAT, some network file systems, Wine).

// The name the tag is kept under.
inline constexpr char EntityTagAttribute[] = "norvel-dl.etag";

// What is kept with a file of size bytes and modification time msSinceEpoch for tag.
std::string EntityTagRecord(const QByteArray &tag, qint64 size, qint64 msSinceEpoch);

// The tag kept with file (a native or '/' path) when it is still a regular file of the size and
// time it was kept with, and a tag IsEntityTag() takes; empty otherwise.
QByteArray KeptEntityTag(const QString &file);
