#pragma once

#include "WindowControls.h"
#include "platform/CodePage936.h"
#include "ui/bkDLControl.h"
#include "ui/frmDLTest.h"

#include <QFile>

// A download component that starts and cancels nothing, so that a test can raise the
// component's events itself (emit dl->Failed(1, 0)) and watch the window react. Of the events
// with a count the window follows the 64-bit forms (Completed64, Progress64...).
class QuietDL : public bkDLControl
{
public:
    void StartDownload() override {}
    void CancelDownload() override {}
    // The file a completed download names, as a real download would have saved it.
    using bkDLControl::setSavedFile;
};

// Completes the running check with a page that names both packages, as the maker's server would
// send it: the window then shows "等待升级..." and offers both packages. Returns false when the
// page could not be put in place.
inline bool completeCheck(frmDLTest &window)
{
    QFile page(window.AppDir() + QStringLiteral("norvel.htm"));
    if (!page.open(QIODevice::WriteOnly))
        return false;
    // On the window's own download host, port included.
    page.write(EncodeCodePage936(
        QStringLiteral("<p>最新官方安装程序Ver21.0(2009)下载地址 http://") +
        window.config().downloadHostMarker + QStringLiteral("/Files/Xav2009.exe")));
    page.close();
    emit WindowControls(window).DL->Completed64(500);
    return true;
}
