#pragma once

#include <QString>

// Makes folder (and its parents) when missing and tries whether a new file can be created in
// it, the way a download creates its temporary file. Returns empty when it can, else why not in
// the system's words: "Not a directory" for a file of that name, "Read-only file system",
// "Permission denied", and the like. Asked before any request, so that a folder that cannot
// hold the files is found before anything is fetched.
QString FolderProblem(const QString &folder);

// The same probe for folder as it is, never made: empty when a new file can be created in it,
// else why not (a missing folder: "No such file or directory"). Creating one is the only sure
// test, since permission bits say nothing about read-only mounts or access control lists; the
// probe's file has no name where the file system allows, else a unique one, and is gone again
// before this returns.
QString FileCreationProblem(const QString &folder);
