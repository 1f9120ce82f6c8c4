#include "RedirectRule.h"

#include <QUrl>

bool RedirectAllowed(const QUrl &from, const QUrl &to)
{
    // QUrl keeps schemes in lower case once parsed, so "HTTPS:" compares equal here.
    const QString target = to.scheme();
    if (target == QLatin1String("https"))
        return true;
    if (target == QLatin1String("http"))
        return from.scheme() == QLatin1String("http");
    return false;
}
