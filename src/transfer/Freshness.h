#pragma once

#include <QByteArray>
#include <QList>
#include <utility>

// How fresh an answer a request asks for when a cache (an organisation's Squid, a transparent
// proxy) stands between the program and the server. Without a word from the request a cache
// answers from its copy for as long as it thinks that copy fresh, which for a file without an
// expiry is a share of the file's age, up to days: a replaced package would then be reported as
// current, and a forced download would save the old bytes again.
enum class Freshness
{
    // The cache asks the server whether its copy is still the file (a 304 between cache and
    // server when nothing changed) before it answers: every check and every ordinary download.
    Revalidate,
    // The cache fetches the file from the server whatever it holds: a forced download.
    Reload,
};

// The request header fields, as (name, value) pairs, that a request of that freshness carries:
// Revalidate "Cache-Control: max-age=0"; Reload "Cache-Control: no-cache" and "Pragma: no-cache"
// (for HTTP/1.0 caches, which know no Cache-Control). Every request of a download carries them,
// the resumed ones and the one that confirms the end of a body included. Pure.
QList<std::pair<QByteArray, QByteArray>> FreshnessFields(Freshness freshness);
