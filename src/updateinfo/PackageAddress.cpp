#include "PackageAddress.h"

#include "InfoPageFormat.h"

#include <QUrl>

namespace {

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f);
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The path as the page gives it, with every ASCII character that may stand in a path only when
// encoded percent-encoded. Letters beyond ASCII stay: QUrl encodes them as UTF-8 when the
// address is requested, and they read better where the address is shown.
QString encodedPath(QStringView path)
{
    // Unreserved, sub-delims, ":", "@" and "/" (RFC 3986 pchar and the separator).
    static const QLatin1String plain("-._~!$&'()*+,;=:@/");
    QString out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        const bool escape =
            c == u'%' && i + 2 < path.size() && isHexDigit(path[i + 1]) && isHexDigit(path[i + 2]);
        if (c.unicode() >= 0x80 || c.isLetterOrNumber() || plain.contains(c) || escape) {
            out += c;
            continue;
        }
        out +=
            QLatin1Char('%') + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
    }
    return out;
}

} // namespace

QString PackageAddress(QStringView directory, QStringView fileName, QStringView hostMarker)
{
    if (hostMarker.isEmpty())
        return {};
    for (const QChar c : directory) {
        if (c == u'\\' || isControl(c))
            return {};
    }

    // The host ends at the first "/"; a "?" or "#" before it would end it there instead and
    // turn the rest into a query or a fragment, and an "@" would make what came before it a
    // user name and what follows it the host.
    const qsizetype slash = directory.indexOf(u'/');
    const QStringView authority = slash < 0 ? directory : directory.first(slash);
    for (const QChar c : authority) {
        if (c == u'?' || c == u'#' || c == u'@')
            return {};
    }
    const QStringView path = slash < 0 ? QStringView() : directory.sliced(slash);

    QString address;
    address.append(InfoPageFormat::AddressScheme)
        .append(authority)
        .append(encodedPath(path))
        .append(fileName);

    const QUrl url(address, QUrl::StrictMode);
    const QUrl marker(InfoPageFormat::AddressScheme.toString() + hostMarker.toString(),
                      QUrl::StrictMode);
    if (!url.isValid() || !marker.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        url.host() != marker.host() || url.port(80) != marker.port(80))
        return {};
    return address;
}
