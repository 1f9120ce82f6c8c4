#pragma once

#include <QString>

// The text that tells the user a download failed, for the window's status line and the command
// line alike. The two common failures (the file cannot be had, or nothing came back) send the
// user to the maker's site; the others name what went wrong. code is a DownloadFailure code;
// any other value counts as unclassified.
QString DownloadFailureText(qint32 code, const QString &makerHost);
