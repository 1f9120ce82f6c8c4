#pragma once

#include <QByteArray>
#include <QString>

// How a download signs in to a proxy that asks (HTTP 407), as curl's own command line and
// Windows' clients do it, and what a sign-in that did not succeed is called. Pure: curl's
// scheme bits (CURLAUTH_*) and feature bits (CURL_VERSION_*) are plain numbers here.
//
// With a user in the proxy's address ("http://CORP%5Calice:secret@proxy:3128"), any scheme the
// proxy offers and curl can do (CURLAUTH_ANY: Basic, Digest, NTLM, Negotiate) with that user and
// password. Without one, the logged-on user, with an empty user and password: on Windows
// through SSPI (Negotiate, and NTLM where Kerberos cannot be had), elsewhere Negotiate alone,
// with the user's Kerberos ticket through GSS-API: NTLM there would sign in with no password,
// anonymously.
struct ProxySignIn
{
    enum class System
    {
        Windows,
        Other
    };

    unsigned long schemes = 0; // for CURLOPT_PROXYAUTH
    bool loggedOnUser = false; // CURLOPT_PROXYUSERPWD ":" (an empty user and password)
    QString user;              // as given, decoded ("CORP\alice"); empty for the logged-on user

    // The sign-in for a well-formed proxy address (IsWellFormedProxy()).
    static ProxySignIn forProxy(const QByteArray &proxy, System system);

    // Why a proxy's 407 remained when the exchange was over, or curl's sign-in broke off (error
    // 94): offered the schemes the proxy named (CURLINFO_PROXYAUTH_AVAIL), features what the
    // loaded libcurl can do (curl_version_info()'s features). Names the scheme and the user,
    // never the password:
    //   "the proxy did not accept the sign-in (NTLM as CORP\alice)"
    //   "the proxy asks for a password (HTTP 407)": no scheme it offers is one to sign in with
    //   "this libcurl cannot sign in with NTLM (HTTP 407)"
    QString refusal(unsigned long offered, unsigned long features) const;

    // The scheme curl signs in with among `usable` (its own order of preference); 0 for none.
    static unsigned long preferred(unsigned long usable);
    // What a libcurl of these features can sign in with (Basic and Digest always).
    static unsigned long supported(unsigned long features);
    // "Basic", "NTLM"...; several joined with " or ".
    static QString schemeNames(unsigned long schemes);
};
