#pragma once

#include <QObject>

class frmDLTest;

// Runs the check for upgrades, the two package downloads and the cancel, and turns the download
// component's events into status texts, log lines and button states. It works only on the
// window's controls and the component's members; of its own it keeps DownloadMode alone.
class DownloadController : public QObject
{
    Q_OBJECT

public:
    // Connects the four buttons and the component's events. The window must already hold its
    // controls; the controller lives as long as the window.
    explicit DownloadController(frmDLTest &window);

    // 0 while the update-information page is fetched, 1 while a package is; kept after the end.
    qint16 DownloadMode() const { return m_downloadMode; }
    // Start-up's reset, before the first check.
    void setDownloadMode(qint16 mode) { m_downloadMode = mode; }

    // Commands: each is what a click on its button does. The buttons' enabled flags are the only
    // guard against a second download while one runs.
    void cmdbegin_Click();
    void cmdupdate_Click();
    void cmdrfwupdate_Click();
    void cmdCancel_Click();

    // The component's events.
    void DL_Started();
    void DL_MimeType(const QString &type);
    void DL_FileSize(qint32 bytes);
    void DL_Progress(float fraction, float second, qint32 total);
    void DL_Completed(qint32 bytes);
    void DL_Failed(qint32 code, qint32 second);
    void DL_Canceled();
    void DL_Retrying(qint32 from);

private:
    void startPackage(const QString &address);
    // Enables both package buttons when Text1 holds an address from an earlier check.
    void packageButtonsFollowText1();

    frmDLTest &m_window;
    qint16 m_downloadMode = 0;
};
