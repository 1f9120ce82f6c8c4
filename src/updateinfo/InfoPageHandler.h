#pragma once

#include <QString>

class frmDLTest;

// Runs once per completed check download (byteCount >= 1), on the UI thread, from the download
// controller's completion handler. Logs the completion, reads and deletes AppDir + "norvel.htm",
// shows the page's notes in the pane and stores both package addresses in Text1 / Text2, then
// puts "等待升级..." on the status line and enables cmdbegin. Returns true when both addresses
// were composed and stored. Returns false when the page could not be read or taken apart: then
// Text1 / Text2 keep their earlier contents, the status line asks the user to upgrade from the
// maker's site, and cmdbegin is enabled all the same. Never touches the other buttons.
bool ProcessInfoPage(frmDLTest &window, qint32 byteCount);

// Deletes appDir + "norvel.htm" when it is an ordinary file (isOrdinaryFile). A folder or a
// link of that name, a hidden or system file, or a missing file is left alone. A failed delete is
// not reported; never reports anything.
void RemoveInfoPage(const QString &appDir);
