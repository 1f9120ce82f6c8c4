#include "ProxySignIn.h"

#include <QStringList>
#include <QUrl>
#include <curl/curl.h>

namespace {

// curl's order of preference when a proxy offers several (pickoneauth() in its http.c).
constexpr struct
{
    unsigned long bit;
    const char *name;
} Schemes[] = {
    {CURLAUTH_NEGOTIATE, "Negotiate"},
    {CURLAUTH_DIGEST, "Digest"},
    {CURLAUTH_NTLM, "NTLM"},
    {CURLAUTH_BASIC, "Basic"},
};

} // namespace

ProxySignIn ProxySignIn::forProxy(const QByteArray &proxy, System system)
{
    ProxySignIn signIn;
    const QUrl url(QString::fromUtf8(proxy), QUrl::StrictMode);
    signIn.user = url.userName(QUrl::FullyDecoded);
    if (!signIn.user.isEmpty()) {
        signIn.schemes = CURLAUTH_ANY;
        return signIn;
    }
    signIn.loggedOnUser = true;
    signIn.schemes = system == System::Windows ? (CURLAUTH_NEGOTIATE | CURLAUTH_NTLM)
                                               : static_cast<unsigned long>(CURLAUTH_NEGOTIATE);
    return signIn;
}

unsigned long ProxySignIn::preferred(unsigned long usable)
{
    for (const auto &scheme : Schemes) {
        if (usable & scheme.bit)
            return scheme.bit;
    }
    return 0;
}

unsigned long ProxySignIn::supported(unsigned long features)
{
    unsigned long schemes = CURLAUTH_BASIC | CURLAUTH_DIGEST;
    if (features & CURL_VERSION_NTLM)
        schemes |= CURLAUTH_NTLM;
    if ((features & CURL_VERSION_SPNEGO) && (features & (CURL_VERSION_GSSAPI | CURL_VERSION_SSPI)))
        schemes |= CURLAUTH_NEGOTIATE;
    return schemes;
}

QString ProxySignIn::schemeNames(unsigned long schemes)
{
    QStringList names;
    for (const auto &scheme : Schemes) {
        if (schemes & scheme.bit)
            names << QString::fromLatin1(scheme.name);
    }
    return names.join(QLatin1String(" or "));
}

QString ProxySignIn::refusal(unsigned long offered, unsigned long features) const
{
    const unsigned long usable = offered & schemes;
    if (preferred(usable) == 0)
        return QStringLiteral("the proxy asks for a password (HTTP 407)");
    const unsigned long scheme = preferred(usable & supported(features));
    if (scheme == 0) {
        return QStringLiteral("this libcurl cannot sign in with %1 (HTTP 407)")
            .arg(schemeNames(usable));
    }
    const QString who = loggedOnUser ? QStringLiteral("the logged-on user") : user;
    return QStringLiteral("the proxy did not accept the sign-in (%1 as %2)")
        .arg(schemeNames(scheme), who);
}
