#pragma once

#include <QString>
#include <functional>

// Asks the desktop to open an address in the user's default browser, on Windows asked to show
// it maximized. Fire and forget: any failure (no browser, a malformed address) is swallowed and
// nothing is shown.
void shellOpen(const QString &url);

// Asks the desktop to show a folder in the user's file manager. Fire and forget, as shellOpen().
void shellOpenFolder(const QString &folder);

// For tests on Windows: receives what would go to the shell's ShellExecuteW (the address or
// native folder path, and the show command, SW_SHOWMAXIMIZED for an address) instead of the
// shell, which would start a browser. An empty hook restores the shell. Unused elsewhere, where
// QDesktopServices::setUrlHandler() serves the same purpose.
using ShellExecuteHook = std::function<void(const QString &target, int showCommand)>;
void setShellExecuteHook(ShellExecuteHook hook);
