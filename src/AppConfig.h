#pragma once

#include <QByteArray>
#include <QString>

// The addresses the tool works with. Fixed when the program is built (see BuildConfig.h.in);
// tests hand the window their own values so that it talks to a server on 127.0.0.1.
struct AppConfig
{
    QString updateInfoUrl;      // the update-information page; its last path segment is norvel.htm
    QString downloadHostMarker; // the vendor's download host as it appears in that page, lower case
    QString homePageUrl;        // opened by the home-page link
    QString makerHost;          // named, in capitals, in the failure messages
    // Who signs the packages (PackageSigning): the subject fields the signer must have, empty
    // when the first signed package pins them; the roots as PEM, empty for the system's; the
    // roots of the timestamp authorities as PEM, empty for the signer's.
    QString packageSigner;
    QByteArray packageSignerRoots;
    QByteArray packageTimestampRoots;
    // A command-line download that receives no byte for this long fails (tests shorten it).
    int stallTimeoutMs = 30000;
};
