#pragma once

#include "transfer/Download.h"

#include <QString>

// One request as --verbose prints it on standard error: the address, the proxy or "direct",
// what was asked beyond the whole file (a range, the end's check, the validators), the status
// (or why no answer came), the body bytes and the time:
//   http://www.quarvo.net/files/Xav2009.exe direct, if-none-match if-modified-since: 304, 0 bytes,
//   12 ms http://www.quarvo.net/files/Xav2009.exe via http://proxy:3128, from byte 1048576: 206,
//   5242880 bytes, 840 ms
QString RequestLine(const DownloadRequest &request);

// A break and the retry that follows, one line unless --quiet:
//   Xav2009.exe: connection closed before the end; again in 2 s, attempt 2 of 20
QString RetryLine(const QString &name, const DownloadRetry &retry);
