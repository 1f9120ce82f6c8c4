#pragma once

#include <QString>

// The folder path with exactly one trailing native separator: "/opt/tool" gives "/opt/tool/",
// "/" stays "/", and on Windows "C:\Tools" gives "C:\Tools\" while "C:\" stays "C:\".
// Forward slashes become the platform's own separator.
QString withTrailingSeparator(const QString &folder);

// The executable's folder in that form. Needs a QCoreApplication.
QString applicationFolder();
