#pragma once

#include <QByteArray>
#include <QUrl>
#include <functional>

// The proxy the environment names for url, read as curl reads it, so that the program can hand
// curl the very proxy it names in a failure: the scheme's own variable (http_proxy for http,
// only in lower case since a CGI program's HTTP_PROXY comes from a request's "Proxy:" header;
// https_proxy or HTTPS_PROXY for https), else all_proxy or ALL_PROXY; a value without a scheme
// is an http:// proxy. Empty, for a direct connection, when none is set or when url's host is in
// no_proxy (or NO_PROXY): a comma-separated list in which "*" is every host, and a name (a
// leading dot is the same name) is that host and every host under it; an address is that address,
// and "192.168.0.0/16" every IPv4 address in the range. Pure: variable(name) gives a variable's
// value, empty when unset.
QByteArray EnvironmentProxyFor(const QUrl &url,
                               const std::function<QByteArray(const char *)> &variable);

// The variable that would name a proxy for url but is passed over, as curl passes it over:
// "HTTP_PROXY" for an http address when it is set and http_proxy is not. Empty otherwise. For a
// failed connection to name, since whoever set it meant a proxy. Pure, like
// EnvironmentProxyFor().
QByteArray IgnoredProxyVariable(const QUrl &url,
                                const std::function<QByteArray(const char *)> &variable);
