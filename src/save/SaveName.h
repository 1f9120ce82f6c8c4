#pragma once

#include <QString>

// Whether name may be the name of a file a download creates in a folder. The caller chooses the
// name (a package's own name, the page's), never the address or the server. Refused:
// - an empty name, "." or "..", a name holding "/", "\", ":", one of <>"|?* or a control
//   character, one ending in a dot or a space, and a Windows device name (CON, PRN, AUX, NUL,
//   COM1-COM9, LPT1-LPT9, in any case, with or without an extension such as "nul.txt"): these
//   lead out of the folder or to a device;
// - a name starting with a dot: a hidden file, where shells and tools keep what they run
//   (".bashrc", ".profile");
// - a name of the program's own files (IsProgramFileName).
// An accepted name never leads out of the folder it is appended to.
bool IsSafeSaveName(const QString &name);

// Whether name, in any letter case, is one the program's own files have or could have beside
// the executable: the program ("norvel-dl", "norvel-dl.exe"), its window module (anything
// starting "norvel-dl-window"), Qt's "qt.conf", and any shared library or module (".dll", ".so",
// ".so.<version>", ".dylib"), which a portable folder loads at the next start.
bool IsProgramFileName(const QString &name);
