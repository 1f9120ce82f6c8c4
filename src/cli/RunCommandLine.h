#pragma once

#include "AppConfig.h"

class QCoreApplication;

// The program started with arguments: reads them, does what they ask without a window and
// returns the exit code (see ExitCode.h). Needs only a QCoreApplication, so that it runs where
// there is no display; runs app's event loop while a check or download is under way.
int RunCommandLine(QCoreApplication &app, const AppConfig &config);
