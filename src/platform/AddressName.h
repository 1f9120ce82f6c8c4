#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// An address as every line of the program names it (a failure, --verbose, the window's log and
// tool tip): scheme, host, port and path, never a user or a password, which a proxy's address may
// carry ("http://alice:secret@proxy:3128" is named "http://proxy:3128"). An address that
// IsWellFormedAddress() refuses is named "(malformed address)", since where its user ends and its
// host begins cannot be told. Pure.
QString AddressName(const QByteArray &address);
QString AddressName(const QUrl &address);

// Whether address reads one way only, so that the user and password in it are where curl looks
// for them: an absolute URL with a host, nothing outside the percent-encoding a URL allows, and,
// for a proxy (a path, a query or a fragment there would have been read out of a password with
// a '/', '?' or '#' in it), nothing after the host and port but an optional "/".
bool IsWellFormedAddress(const QByteArray &address);
bool IsWellFormedProxy(const QByteArray &address);
