/*
 * Replaces control characters in outside text with U+FFFD, one UTF-16 unit at a time.
 */
#include "TerminalText.h"

namespace {

bool isControl(char16_t c)
{
    if (c == u'\t' || c == u'\n')
        return false;
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

} // namespace

QString TerminalText(QStringView text)
{
    QString out = text.toString();
    for (QChar &c : out) {
        if (isControl(c.unicode()))
            c = QChar::ReplacementCharacter;
    }
    return out;
}
