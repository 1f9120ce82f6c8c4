#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The proxy the system's settings name for url, as curl takes one ("http://host:port"); empty
// for a direct connection. On Windows these are the current user's Internet settings as WinHTTP
// reads them: a configuration script or automatic detection first, where set, then a proxy set
// by hand with its list of hosts reached directly. Elsewhere the environment's, read as curl reads
// it (EnvironmentProxyFor()). Call on the UI thread; with a configuration script it waits for
// WinHTTP to fetch and run it.
QByteArray SystemProxyFor(const QUrl &url);

// What a proxy set by hand in Windows' settings gives for url: proxies as Windows keeps it
// ("host:port" for every scheme, or "http=host:port;https=host:port", entries separated by ';'
// or blanks), bypass its list of hosts reached directly ("*.example.com", "10.*",
// "<local>" for any name without a dot, separated by ';'). Only HTTP proxies: a SOCKS entry,
// like no entry for the scheme, means a direct connection. Pure.
QByteArray ManualProxyFor(const QString &proxies, const QString &bypass, const QUrl &url);
