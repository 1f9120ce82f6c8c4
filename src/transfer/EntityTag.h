#pragma once

#include <QByteArray>

// Whether tag is an entity tag a request may carry back in If-None-Match, as RFC 9110 writes one:
// an optional weak mark "W/", then a quoted run of visible characters (no '"', no control
// character, no space), at most MaxEntityTagBytes in all. Anything else (an empty field, a tag
// cut short, a line break) is no tag, and a request then asks by time alone.
bool IsEntityTag(const QByteArray &tag);

// Longer tags are not kept: servers send a few dozen bytes.
inline constexpr int MaxEntityTagBytes = 256;
