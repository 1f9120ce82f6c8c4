/*
 * Accepts an address only when its scheme is http or https, compared without regard to letter
 * case.
 */
#include "WebScheme.h"

#include <QUrl>

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme();
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}
