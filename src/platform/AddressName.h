#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// An address as every line of the program names it (a failure, --verbose, the window's log and
// tool tip): scheme, host, port and path, never a user or a password, which a proxy's address may
// carry ("http://alice:secret@proxy:3128" is named "http://proxy:3128"). A proxy's address as
// given (text) that IsWellFormedProxy() refuses is named "(malformed address)": where its user
// ends and its host begins cannot be told. Pure.
QString AddressName(const QByteArray &proxy);
QString AddressName(const QUrl &address);

// Whether a proxy's address reads one way only, so that the user and password in it are where
// curl looks for them: an absolute URL with a host, nothing outside the percent-encoding a URL
// allows, and nothing after the host and port but an optional "/" (a path, a query or a fragment
// there would have been read out of a password with a '/', '?' or '#' in it).
bool IsWellFormedProxy(const QByteArray &proxy);
