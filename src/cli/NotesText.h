#pragma once

#include <QString>
#include <QStringView>

// The notes of the update page as plain text for a terminal or a log: tags and comments removed
// (script and style content too), character references decoded, white space collapsed as a
// browser would, and one paragraph a line. Block elements (p, div, br, li, headings, table rows
// and the like) end a line; empty lines are dropped; lines are joined with "\n", with none at
// the end. A named reference that is not known is kept as written, as browsers do; a numeric one
// that names no character becomes U+FFFD. Pure.
QString NotesAsPlainText(QStringView markup);
