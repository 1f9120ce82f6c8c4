#pragma once

#include "updateinfo/ParseInfoPage.h"

#include <QString>

// How the command line says that something failed, in one line on standard error: the window's
// text first, then what was tried (the address asked for, or the path being saved) and the
// cause in the system's or the network's short words:
//   下载出错，请访问WWW.QUARVO.NET进行升级！ (http://www.quarvo.net/update/norvel.htm: connection
//   refused) 下载出错：文件保存错误！ (/srv/norvel/Xav2009.exe: No space left on device)
// The address names the host that could not be reached, also where the window's text sends
// the user to that very host. An empty tried or cause is left out.
QString FailureLine(const QString &windowText, const QString &tried, const QString &cause);

// Why an update page that arrived could not be used, in the same short words, for the cause of
// FailureLine(): which part of the page was missing or unsafe.
QString PageFaultCause(InfoPageFault fault);
