#pragma once

#include "WindowControls.h"

#include <QString>

// The enabled flags of the window's four buttons as "1"/"0" in the order check, antivirus,
// firewall, cancel: "0001" is a running download, "1110" a tool waiting for the user.
inline QString buttonFlags(const WindowControls &ui)
{
    QString flags;
    for (const dcButton *b : {ui.cmdbegin, ui.cmdupdate, ui.cmdrfwupdate, ui.cmdCancel})
        flags += b->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return flags;
}
