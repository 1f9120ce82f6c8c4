#pragma once

#include <QString>

// Asks the desktop to open an address in the user's default browser, on Windows asked to show
// it maximized. Fire and forget: any failure (no browser, a malformed address) is swallowed and
// nothing is shown.
void shellOpen(const QString &url);

// Asks the desktop to show a folder in the user's file manager. Fire and forget, as shellOpen().
void shellOpenFolder(const QString &folder);
