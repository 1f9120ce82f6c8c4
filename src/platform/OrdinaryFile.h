#pragma once

#include <QString>

// True when path itself (not what a link points to) is an ordinary file: a regular file that is
// not a symbolic link, a junction or another reparse point, not a folder, device or pipe, and
// neither hidden (a dot name on Unix, the Hidden attribute on Windows) nor marked System on
// Windows. Such a file is one the program may have saved and may delete.
bool isOrdinaryFile(const QString &path);
