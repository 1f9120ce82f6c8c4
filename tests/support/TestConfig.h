#pragma once

#include "AppConfig.h"

#include <QUrl>

// The addresses a test window works with. The default update page sits on a port of 127.0.0.1
// where nothing listens, so that start-up's check fails at once and touches no real host. The
// packages are on the update page's host and port unless another marker is given.
inline AppConfig
testConfig(const QString &updateInfoUrl = QStringLiteral("http://127.0.0.1:1/update/norvel.htm"),
           const QString &downloadHostMarker = QString())
{
    AppConfig c;
    c.updateInfoUrl = updateInfoUrl;
    c.downloadHostMarker =
        downloadHostMarker.isEmpty() ? QUrl(updateInfoUrl).authority() : downloadHostMarker;
    c.homePageUrl = QStringLiteral("http://www.quarvo.net/");
    c.makerHost = QStringLiteral("www.quarvo.net");
    return c;
}
