#include "RedirectRule.h"

#include "web/WebScheme.h"

#include <QUrl>

bool RedirectAllowed(const QUrl &from, const QUrl &to)
{
    if (!isWebScheme(to))
        return false;
    // QUrl keeps schemes in lower case once parsed, so "HTTPS:" compares equal here. To https
    // from anywhere; to http only from http.
    return to.scheme() == QLatin1String("https") || from.scheme() == QLatin1String("http");
}
