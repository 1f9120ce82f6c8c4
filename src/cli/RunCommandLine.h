#pragma once

#include "AppConfig.h"

class QCoreApplication;

// The program started with arguments: reads them, does what they ask without a window and
// returns the exit code (see ExitCode.h). Needs only a QCoreApplication, so that it runs where
// there is no display; runs app's event loop while a check or download is under way. argc and
// argv are those app was made with (after it took its own), for the bytes of the arguments:
// one that does not survive as text is refused rather than changed.
int RunCommandLine(QCoreApplication &app, const AppConfig &config, int argc,
                   const char *const *argv);
