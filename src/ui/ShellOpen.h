#pragma once

#include <QString>

// Asks the desktop to open an address in the user's default browser. Fire and forget: any
// failure (no browser, a malformed address) is swallowed and nothing is shown.
void shellOpen(const QString &url);
