#include "AddressName.h"

bool IsWellFormedProxy(const QByteArray &proxy)
{
    const QUrl url(QString::fromUtf8(proxy), QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty() && !url.hasQuery() &&
           !url.hasFragment() && (url.path().isEmpty() || url.path() == QLatin1String("/"));
}

QString AddressName(const QByteArray &proxy)
{
    if (!IsWellFormedProxy(proxy))
        return QStringLiteral("(malformed address)");
    return AddressName(QUrl(QString::fromUtf8(proxy), QUrl::StrictMode));
}

QString AddressName(const QUrl &address)
{
    return address.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded);
}
