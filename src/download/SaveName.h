#pragma once

#include <QString>

class QUrl;

// The file name under which a download from url is saved: the last segment of the URL's path
// (query and fragment do not count), percent-decoded. Returns an empty text when that name is
// not safe to create in a folder: empty, "." or "..", holding "/", "\", ":", one of <>"|?* or
// a control character, ending in a dot or a space, or a Windows device name (CON, PRN, AUX,
// NUL, COM1-COM9, LPT1-LPT9, in any case, with or without an extension such as "nul.txt").
// A non-empty result never leads out of the folder it is appended to.
QString SaveName(const QUrl &url);
