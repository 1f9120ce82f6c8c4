#pragma once

#include "AppConfig.h"

// The window runs from a module of its own (norvel-dl-window), loaded only when the program is
// started without arguments: the widget libraries and their dependencies then cost the command
// line nothing at start-up. This is the one function the module exports.
//
// Creates the QApplication, shows the window with config and runs the event loop; returns the
// exit code. Called once, on the main thread, with no QCoreApplication alive.
using RunWindowFunction = int (*)(int *argc, char **argv, const AppConfig *config);
inline constexpr char RunWindowSymbol[] = "norvelRunWindow";
