#pragma once

#include <QString>
#include <QtGlobal>

// What the download controller needs of the download component: where to fetch from, where and
// under which name to save, how large a body may be, start and cancel, where the last
// completed download was saved and why the last one failed. The window's strip (bkDLControl)
// implements it; the controller's tests use a plain script instead. The component's events reach
// the controller's DL_ handlers through whoever owns both.
class DownloadComponent
{
public:
    virtual ~DownloadComponent() = default;

    virtual QString SourceUrl() const = 0;
    virtual void setSourceUrl(const QString &url) = 0;
    virtual void setSaveFolder(const QString &folder) = 0;
    // The name the download is saved under in the save folder, whatever the address says.
    virtual void setSaveName(const QString &name) = 0;
    // The largest body StartDownload accepts, in bytes (-1: no limit); a larger one ends in
    // Failed with DownloadFailure::TooLarge.
    virtual void setMaxBodySize(qint64 bytes) = 0;
    // Where the last completed download was saved; empty before the first one.
    virtual QString SavedFile() const = 0;
    // Why the last download failed, in the system's or the network's words ("HTTP 404",
    // "connection refused"); empty when nothing more than the failure code is known.
    virtual QString FailureCause() const = 0;
    // After the last completed download of a package: where its signer is kept, or why it could
    // not be ("signed by Quarvo Ltd, kept for Xav2009.exe in /home/ann/.config/norvel-dl/signers",
    // SignerText()); empty when no signer is kept for it (fixed at build time, or unsigned).
    virtual QString SignerKeeping() const = 0;

    // Fetches SourceUrl into the save folder; its events follow later, never from inside the
    // call. Refused (nothing raised) while a download runs.
    virtual void StartDownload() = 0;
    // Stops the running download (Canceled follows); does nothing when none runs.
    virtual void CancelDownload() = 0;

protected:
    DownloadComponent() = default;
    DownloadComponent(const DownloadComponent &) = default;
    DownloadComponent &operator=(const DownloadComponent &) = default;
};
