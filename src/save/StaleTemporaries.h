#pragma once

#include <QString>

// Removes the temporaries of folder/name that an earlier run left behind: regular files named
// ".<name>.part-XXXXXX" (six letters or digits), the form a save takes where the file system has
// no unnamed files, and which a crash, power cut or kill leaves in the folder. A temporary that
// a running download still holds (locked by it on Unix, open without sharing on Windows) is left
// alone, and so are links and the temporaries of other names. Returns how many were removed.
int removeStaleTemporaries(const QString &folder, const QString &name);

// Whether fileName is the name of one of name's temporaries.
bool isTemporaryOf(const QString &fileName, const QString &name);
