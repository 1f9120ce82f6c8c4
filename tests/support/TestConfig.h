#pragma once

#include "AppConfig.h"

// The addresses a test window works with. The default update page sits on a port of 127.0.0.1
// where nothing listens, so that start-up's check fails at once and touches no real host.
inline AppConfig
testConfig(const QString &updateInfoUrl = QStringLiteral("http://127.0.0.1:1/update/norvel.htm"),
           const QString &downloadHostMarker = QStringLiteral("127.0.0.1"))
{
    AppConfig c;
    c.updateInfoUrl = updateInfoUrl;
    c.downloadHostMarker = downloadHostMarker;
    c.homePageUrl = QStringLiteral("http://www.quarvo.net/");
    c.makerHost = QStringLiteral("www.quarvo.net");
    return c;
}
