#pragma once

#include "AppConfig.h"

// Loads the window module from beside the executable (as built) or from its installed place,
// and runs the window in it (see WindowEntry.h). Returns the window's exit code, or 1 with a
// message on standard error when the module cannot be loaded.
int RunWindow(int &argc, char **argv, const AppConfig &config);
