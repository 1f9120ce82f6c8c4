#pragma once

#include "NativeFile.h"

#include <QString>

// The program's paths (QString, '/' or native separators) as NativeFile's, and back (with '/').
namespace NativeFile {

Path pathOf(const QString &path);
QString fromPath(const Path &path);

} // namespace NativeFile
