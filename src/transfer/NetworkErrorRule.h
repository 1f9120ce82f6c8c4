#pragma once

#include <QtGlobal>
#include <curl/curl.h>

// What a transfer error that ends a request means for a download: whether it is a break that
// may well go away if the request is made again (the connection broke, the server or the way to
// it is away for the moment), the failure code (DownloadFailure) it gives when the download
// ends with it, and the few words a log or a command line shows for it (nullptr: curl's own
// message says it better). One table for every result curl reports; pure. Redirects are not
// judged here: AnswerRule refuses one before curl would follow it.
struct NetworkErrorRule
{
    bool isBreak = false;
    qint32 code = 0;
    const char *words = nullptr;
};

// osErrno is the system's error number behind a failed receive (CURLINFO_OS_ERRNO): 0 when
// curl itself refused what it read, a protocol violation rather than a broken connection.
NetworkErrorRule networkErrorRule(CURLcode result, long osErrno = 0);
