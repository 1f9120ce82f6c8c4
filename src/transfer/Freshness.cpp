#include "Freshness.h"

QList<std::pair<QByteArray, QByteArray>> FreshnessFields(Freshness freshness)
{
    switch (freshness) {
    case Freshness::Revalidate:
        // max-age=0 rather than no-cache: a cache that still holds the file asks the server
        // with its validator, and an unchanged file costs the server a 304, not the file.
        return {{"Cache-Control", "max-age=0"}};
    case Freshness::Reload:
        return {{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}};
    }
    return {};
}
