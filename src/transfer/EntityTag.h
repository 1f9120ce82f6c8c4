#pragma once

#include <QByteArray>

// Whether tag is an entity tag a request may carry back in If-None-Match, as RFC 9110 writes one:
// an optional weak mark "W/", then a quoted run of visible characters (no '"', no control
// character, no space), at most MaxEntityTagBytes in all. Anything else (an empty field, a tag
// cut short, a line break) is no tag, and a request then asks by time alone.
bool IsEntityTag(const QByteArray &tag);

// Whether two entity tags name the same version of a file by RFC 9110's weak comparison (8.8.3.2):
// their quoted parts are equal, whether or not either is marked weak. It is the comparison a
// server answers If-None-Match by (13.1.2), and so the one a 304 is read with.
bool SameEntityTagWeakly(const QByteArray &a, const QByteArray &b);

// Longer tags are not kept: servers send a few dozen bytes.
inline constexpr int MaxEntityTagBytes = 256;
