#pragma once

#include <QNetworkReply>
#include <QtGlobal>

// What a network error that ends a reply means for a download: whether it is a break that may
// well go away if the request is made again (the connection broke, the server or the way to
// it is away for the moment), and the failure code (DownloadFailure) it gives when the
// download ends with it. One table for every error Qt reports; pure.
struct NetworkErrorRule
{
    bool isBreak = false;
    qint32 code = 0;
};

NetworkErrorRule networkErrorRule(QNetworkReply::NetworkError error);
