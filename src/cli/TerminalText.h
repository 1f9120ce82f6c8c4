#pragma once

#include <QString>
#include <QStringView>

// Text from outside (the update page, the server, an address) made safe to write to a terminal
// or a file: every control character but tab and line feed, that is C0 (ESC and carriage
// return included), DEL and C1 (the 8-bit forms of ESC's sequences), becomes U+FFFD, so that
// nothing printed can move the cursor, set the window title, clear the screen or hide text.
// Everything else is kept as it is. Pure.
QString TerminalText(QStringView text);
