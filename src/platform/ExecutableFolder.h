#pragma once

#include <QString>

// The folder that holds the running program's executable, as QCoreApplication::applicationDirPath()
// gives it (absolute, '/' separators, no trailing one), but without an application object: the
// window's loader asks before the window makes its own. Empty when the system does not say.
QString executableFolder();
