#pragma once

#include "AppConfig.h"

// Loads the window module from beside the executable (as built) or from its installed place,
// and runs the window in it (see WindowEntry.h). Returns the window's exit code, or 1 with a
// message on standard error when the module cannot be loaded. Where there is no display
// (NoDisplay) it loads nothing and returns ExitCode::Usage after one line on standard error
// that says so and names the command line, which needs none. argv holds no arguments but
// Qt's "-platform NAME".
int RunWindow(int &argc, char **argv, const AppConfig &config);
