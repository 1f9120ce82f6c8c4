#pragma once

#include <QString>

// Whether a new file could be renamed over target: true when nothing is there, or what is there
// (a file, or a link, which is replaced and not followed) can be replaced by this process.
// False for a folder; on Unix for an immutable or append-only file and, in a folder with the
// sticky bit, for another user's file; on Windows for a read-only file and one that another
// program holds open (a package that is running, a scanner reading it), whatever it shares. Asked
// before a download, so that a long transfer is not wasted on a file that cannot be put in place;
// the final rename still reports what changes meanwhile.
bool canReplace(const QString &target);
