#include "EntityTag.h"

bool IsEntityTag(const QByteArray &tag)
{
    if (tag.size() > MaxEntityTagBytes)
        return false;
    const QByteArray quoted = tag.startsWith("W/") ? tag.mid(2) : tag;
    if (quoted.size() < 2 || !quoted.startsWith('"') || !quoted.endsWith('"'))
        return false;
    for (qsizetype i = 1; i + 1 < quoted.size(); ++i) {
        const auto c = static_cast<unsigned char>(quoted[i]);
        // etagc: %x21 / %x23-7E / obs-text
        if (c < 0x21 || c == '"' || c == 0x7f)
            return false;
    }
    return true;
}

bool SameEntityTagWeakly(const QByteArray &a, const QByteArray &b)
{
    const auto opaque = [](const QByteArray &tag) {
        return tag.startsWith("W/") ? tag.mid(2) : tag;
    };
    return IsEntityTag(a) && IsEntityTag(b) && opaque(a) == opaque(b);
}
