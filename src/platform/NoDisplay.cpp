#include "NoDisplay.h"

#include <QtGlobal>

DisplayEnvironment DisplayEnvironment::current()
{
    return {qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"), qgetenv("QT_QPA_PLATFORM")};
}

bool NoDisplay(const DisplayEnvironment &environment, bool platformArgument)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    // An empty variable names no display: Qt's xcb plugin fails on it just as on a missing one.
    return !platformArgument && environment.platform.isEmpty() && environment.display.isEmpty() &&
           environment.waylandDisplay.isEmpty();
#else
    Q_UNUSED(environment);
    Q_UNUSED(platformArgument);
    return false;
#endif
}
