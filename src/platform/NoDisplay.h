#pragma once

#include <QByteArray>

// The environment variables that decide where Qt's default platform shows a window.
struct DisplayEnvironment
{
    QByteArray display;        // DISPLAY: an X server
    QByteArray waylandDisplay; // WAYLAND_DISPLAY: a Wayland compositor
    QByteArray platform;       // QT_QPA_PLATFORM: a platform chosen by hand

    // The running process's own.
    static DisplayEnvironment current();
};

// Whether a window started now would find no display to appear on. On X11 and Wayland systems
// Qt's default platform needs DISPLAY or WAYLAND_DISPLAY and aborts the process when it has
// neither; a platform chosen by hand (QT_QPA_PLATFORM, or -platform among the arguments, which
// platformArgument says) is left to Qt to load as asked. Windows and macOS always have their
// window system: there it is always false. Pure; loads nothing.
bool NoDisplay(const DisplayEnvironment &environment, bool platformArgument);
