#include "SystemProxy.h"

#include "EnvironmentProxy.h"

#include <QRegularExpression>
#include <QStringList>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <string>
#include <type_traits>
#include <winhttp.h>
#endif

namespace {

// '*' stands for any run of characters; the rest is compared without regard to case, as
// Windows compares host names.
bool wildcardMatch(QStringView pattern, QStringView text)
{
    qsizetype p = 0, t = 0, star = -1, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p].toLower() == text[t].toLower()) {
            ++p;
            ++t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

bool bypassed(const QString &bypass, const QUrl &url)
{
    const QString host = url.host();
    const int defaultPort =
        url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    const QString hostPort = host + QLatin1Char(':') + QString::number(url.port(defaultPort));
    for (QString entry :
         bypass.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts)) {
        if (entry.compare(QLatin1String("<local>"), Qt::CaseInsensitive) == 0) {
            // Windows' "bypass for local addresses": a plain name, not an address.
            if (!host.contains(QLatin1Char('.')) && !host.contains(QLatin1Char(':')))
                return true;
            continue;
        }
        const qsizetype scheme = entry.indexOf(QLatin1String("://"));
        if (scheme >= 0) {
            if (entry.left(scheme).compare(url.scheme(), Qt::CaseInsensitive) != 0)
                continue;
            entry = entry.mid(scheme + 3);
        }
        if (wildcardMatch(entry, host) || wildcardMatch(entry, hostPort))
            return true;
    }
    return false;
}

// One entry's proxy in curl's form; empty unless it is an HTTP proxy with a host.
QByteArray asCurlProxy(QString proxy)
{
    proxy = proxy.trimmed();
    const qsizetype scheme = proxy.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        const QString name = proxy.left(scheme).toLower();
        if (name != QLatin1String("http") && name != QLatin1String("https"))
            return {};
        proxy = proxy.mid(scheme + 3);
    }
    while (proxy.endsWith(QLatin1Char('/')))
        proxy.chop(1);
    if (proxy.isEmpty() || proxy.startsWith(QLatin1Char(':')))
        return {};
    return "http://" + proxy.toUtf8();
}

} // namespace

QByteArray ManualProxyFor(const QString &proxies, const QString &bypass, const QUrl &url)
{
    if (bypassed(bypass, url))
        return {};
    const QString scheme = url.scheme().toLower();
    QString forAll;
    for (const QString &entry :
         proxies.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts)) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals < 0) {
            if (forAll.isEmpty())
                forAll = entry;
            continue;
        }
        // The first entry named for the scheme wins.
        if (entry.left(equals).trimmed().toLower() == scheme)
            return asCurlProxy(entry.mid(equals + 1));
    }
    return asCurlProxy(forAll);
}

#ifdef Q_OS_WIN
namespace {

// The WinHTTP calls, from the system's own winhttp.dll, loaded at the first request rather than
// with the program: a start that sends no request yet (the window before its first frame)
// does not wait for it. Never from the program's folder, where a downloaded file could be
// named like it. Null when it cannot be had: every request then goes direct.
struct WinHttp
{
    decltype(&WinHttpGetIEProxyConfigForCurrentUser) currentUserSettings = nullptr;
    decltype(&WinHttpOpen) open = nullptr;
    decltype(&WinHttpGetProxyForUrl) proxyForUrl = nullptr;
};

const WinHttp *winHttp()
{
    static const WinHttp functions = [] {
        WinHttp f;
        const HMODULE module =
            LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module)
            return f;
        // Through the plain function type, which GCC lets any function pointer be cast to.
        const auto find = [module](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
        };
        find(f.currentUserSettings, "WinHttpGetIEProxyConfigForCurrentUser");
        find(f.open, "WinHttpOpen");
        find(f.proxyForUrl, "WinHttpGetProxyForUrl");
        return f;
    }();
    return functions.currentUserSettings && functions.open && functions.proxyForUrl ? &functions
                                                                                    : nullptr;
}

QString takeGlobal(LPWSTR text)
{
    if (!text)
        return QString();
    const QString copy = QString::fromWCharArray(text);
    GlobalFree(text);
    return copy;
}

// Whether automatic detection found nothing once: like Windows' own clients, the program does
// not wait for it again at every request of the run.
bool g_detectionFailed = false;

// The proxy a configuration script or automatic detection names for url. Sets *answered when
// WinHTTP gave an answer, a direct connection included.
QByteArray scriptProxyFor(const WinHttp &winhttp, const QUrl &url, bool detect,
                          const QString &script, bool *answered)
{
    *answered = false;
    // One session for the process's life: WinHTTP keeps what it learnt (a script it fetched)
    // in it.
    static HINTERNET session = winhttp.open(L"norvel-dl", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session)
        return {};
    WINHTTP_AUTOPROXY_OPTIONS options = {};
    if (detect && !g_detectionFailed) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    const std::wstring scriptUrl = script.toStdWString();
    if (!script.isEmpty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = scriptUrl.c_str();
    }
    if (!options.dwFlags)
        return {};
    options.fAutoLogonIfChallenged = TRUE;
    const std::wstring target = url.toString(QUrl::FullyEncoded).toStdWString();
    WINHTTP_PROXY_INFO info = {};
    if (!winhttp.proxyForUrl(session, target.c_str(), &options, &info)) {
        if (GetLastError() == ERROR_WINHTTP_AUTODETECTION_FAILED)
            g_detectionFailed = true;
        return {};
    }
    *answered = true;
    const QString proxies = takeGlobal(info.lpszProxy);
    const QString bypass = takeGlobal(info.lpszProxyBypass);
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY)
        return {};
    return ManualProxyFor(proxies, bypass, url);
}

} // namespace

QByteArray SystemProxyFor(const QUrl &url)
{
    const WinHttp *winhttp = winHttp();
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings = {};
    if (!winhttp || !winhttp->currentUserSettings(&settings))
        return {};
    const QString script = takeGlobal(settings.lpszAutoConfigUrl);
    const QString proxies = takeGlobal(settings.lpszProxy);
    const QString bypass = takeGlobal(settings.lpszProxyBypass);
    // Windows' own order: a script or detection that answers decides; the proxy set by hand
    // is for when neither is set or neither answers.
    if (settings.fAutoDetect || !script.isEmpty()) {
        bool answered = false;
        const QByteArray proxy =
            scriptProxyFor(*winhttp, url, settings.fAutoDetect, script, &answered);
        if (answered)
            return proxy;
    }
    return ManualProxyFor(proxies, bypass, url);
}
#else
QByteArray SystemProxyFor(const QUrl &url)
{
    return EnvironmentProxyFor(url, [](const char *name) { return qgetenv(name); });
}
#endif
