#include "AddressName.h"

namespace {

QUrl strictUrl(const QByteArray &address)
{
    return QUrl(QString::fromUtf8(address), QUrl::StrictMode);
}

} // namespace

bool IsWellFormedAddress(const QByteArray &address)
{
    const QUrl url = strictUrl(address);
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

bool IsWellFormedProxy(const QByteArray &address)
{
    if (!IsWellFormedAddress(address))
        return false;
    const QUrl url = strictUrl(address);
    return !url.hasQuery() && !url.hasFragment() &&
           (url.path().isEmpty() || url.path() == QLatin1String("/"));
}

QString AddressName(const QByteArray &address)
{
    if (!IsWellFormedAddress(address))
        return QStringLiteral("(malformed address)");
    return AddressName(strictUrl(address));
}

QString AddressName(const QUrl &address)
{
    return address.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded);
}
