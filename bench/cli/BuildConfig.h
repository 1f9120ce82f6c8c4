#pragma once

#include "AppConfig.h"

#include <QFile>
#include <QUrl>

// Stands in for the generated BuildConfig.h when bench_cli compiles the program's own main.cpp:
// the update page is the one NORVEL_BENCH_PAGE_URL names, since the program's own address is
// fixed when it is built and the benchmark's server port is known only when it runs.
inline AppConfig buildConfig()
{
    AppConfig c;
    c.updateInfoUrl = qEnvironmentVariable("NORVEL_BENCH_PAGE_URL");
    // The packages are on the page's server, port included.
    c.downloadHostMarker = QUrl(c.updateInfoUrl).authority();
    c.homePageUrl = QStringLiteral("http://127.0.0.1/");
    c.makerHost = QStringLiteral("www.quarvo.net");
    // The packages' signer and its root, as a build fixes them: the benchmark's own.
    c.packageSigner = qEnvironmentVariable("NORVEL_BENCH_PACKAGE_SIGNER");
    QFile roots(qEnvironmentVariable("NORVEL_BENCH_PACKAGE_SIGNER_ROOTS"));
    if (roots.open(QIODevice::ReadOnly))
        c.packageSignerRoots = roots.readAll();
    return c;
}
