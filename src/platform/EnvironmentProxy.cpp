/*
 * Works out, from environment variables read through the caller's variable callback, which proxy
 * curl would use for a URL. firstSet picks the first non-blank value among a list of names, and
 * bypassed matches the URL's host against the no_proxy list, using ipv4 and inRange for CIDR
 * entries. EnvironmentProxyFor combines these into a proxy or an empty result, and
 * IgnoredProxyVariable reports a set HTTP_PROXY that the http lookup passes over.
 */
#include "EnvironmentProxy.h"

#include <QList>

namespace {

// The first of the variables that is set, in this order.
QByteArray firstSet(const std::function<QByteArray(const char *)> &variable,
                    std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const QByteArray value = variable(name).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// An IPv4 address as a number; false when text is none.
bool ipv4(const QByteArray &text, quint32 *address)
{
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 4)
        return false;
    quint32 value = 0;
    for (const QByteArray &part : parts) {
        bool ok = false;
        const uint byte = part.toUInt(&ok);
        // The size limit refuses padded parts such as "0001", which toUInt would accept as 1.
        if (!ok || part.isEmpty() || part.size() > 3 || byte > 255)
            return false;
        value = value << 8 | byte;
    }
    *address = value;
    return true;
}

bool inRange(const QByteArray &host, const QByteArray &entry)
{
    // The caller passes only entries that contain '/', so slash is never -1 here.
    const qsizetype slash = entry.indexOf('/');
    quint32 address = 0;
    quint32 network = 0;
    if (!ipv4(host, &address) || !ipv4(entry.left(slash), &network))
        return false;
    bool ok = false;
    const int bits = entry.mid(slash + 1).toInt(&ok);
    if (!ok || bits < 0 || bits > 32)
        return false;
    // A shift by 32 is undefined for a 32-bit value, hence the zero case; "/16" gives 0xFFFF0000.
    const quint32 mask = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
    return (address & mask) == (network & mask);
}

bool bypassed(const QByteArray &noProxy, const QUrl &url)
{
    // QUrl gives a host in lower case, an IPv6 address without its brackets.
    const QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    for (QByteArray entry : noProxy.split(',')) {
        entry = entry.trimmed().toLower();
        if (entry == "*")
            return true;
        if (entry.startsWith('.'))
            entry.remove(0, 1);
        // The host comes without brackets, so "[::1]" is stripped to match it.
        if (entry.startsWith('[') && entry.endsWith(']'))
            entry = entry.mid(1, entry.size() - 2);
        if (entry.isEmpty())
            continue;
        if (entry.contains('/')) {
            if (inRange(host, entry))
                return true;
            continue;
        }
        // The dot before entry lets "example.com" match "a.example.com" but not "badexample.com".
        if (host == entry || host.endsWith('.' + entry))
            return true;
    }
    return false;
}

} // namespace

QByteArray EnvironmentProxyFor(const QUrl &url,
                               const std::function<QByteArray(const char *)> &variable)
{
    const QString scheme = url.scheme();
    QByteArray proxy;
    if (scheme == QLatin1String("http"))
        proxy = firstSet(variable, {"http_proxy"});
    else if (scheme == QLatin1String("https"))
        proxy = firstSet(variable, {"https_proxy", "HTTPS_PROXY"});
    if (proxy.isEmpty())
        proxy = firstSet(variable, {"all_proxy", "ALL_PROXY"});
    if (proxy.isEmpty() || bypassed(firstSet(variable, {"no_proxy", "NO_PROXY"}), url))
        return {};
    if (!proxy.contains("://"))
        proxy.prepend("http://");
    return proxy;
}

QByteArray IgnoredProxyVariable(const QUrl &url,
                                const std::function<QByteArray(const char *)> &variable)
{
    // An empty result unless the scheme is http, HTTP_PROXY is set and http_proxy is not.
    if (url.scheme() != QLatin1String("http") || firstSet(variable, {"HTTP_PROXY"}).isEmpty() ||
        !firstSet(variable, {"http_proxy"}).isEmpty())
        return {};
    return QByteArrayLiteral("HTTP_PROXY");
}
