#pragma once

#include <QString>

// Makes folder (and its parents) when missing and tries whether a new file can be created in
// it, the way a download creates its temporary file. Returns empty when it can, else why not in
// the system's words: "Not a directory" for a file of that name, "Read-only file system",
// "Permission denied", and the like. Asked before any request, so that a folder that cannot
// hold the files is found before anything is fetched.
QString FolderProblem(const QString &folder);
