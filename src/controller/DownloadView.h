#pragma once

#include "AppConfig.h"

#include <QString>

// What the download controller needs of the window: the status line, the activity log, the four
// command buttons' enabled flags, the two stored package addresses, the notes pane, the
// application folder and the configuration. The window implements it; the controller's tests use
// a plain object instead. Every call is made on the UI thread and returns at once.
class DownloadView
{
public:
    // The four command buttons, by role.
    enum class Button
    {
        Check,     // cmdbegin
        Antivirus, // cmdupdate
        Firewall,  // cmdrfwupdate
        Cancel,    // cmdCancel
    };

    virtual ~DownloadView() = default;

    virtual const AppConfig &config() const = 0;
    // The folder every download is saved into, ending in exactly one separator.
    virtual QString AppDir() const = 0;

    // Where the next check's update page / the next package is to be saved, decided afresh at
    // each call: AppDir when a file can be created there, else a private temporary folder for the
    // page and the user's download folder for packages (SaveFolder). Empty when no folder can
    // take the file; the download then fails with a save error.
    virtual QString infoPageFolder() = 0;
    virtual QString packageFolder() = 0;

    // Replaces the whole status line.
    virtual void setStatus(const QString &text) = 0;
    // The status line's tool tip (an empty text removes it), and whether the line is a link to
    // the folder of a saved package, which a click opens (lblProg_Click()) and a screen reader
    // tells of. A line that tells of a failure names its cause and opens nothing.
    virtual void setStatusToolTip(const QString &text, bool opensFolder) = 0;
    // Shows a folder in the user's file manager; fire and forget.
    virtual void openFolder(const QString &folder) = 0;
    // Appends "> " + text as one line to the activity log.
    virtual void AddLog(const QString &text) = 0;
    virtual void setButtonEnabled(Button button, bool enabled) = 0;

    // The stored package addresses (Text1, Text2): empty until a check has composed them.
    virtual QString antivirusAddress() const = 0;
    virtual QString firewallAddress() const = 0;
    // Replaces both stored addresses; only ever called with both.
    virtual void setPackageAddresses(const QString &antivirus, const QString &firewall) = 0;

    // Blanks the notes pane / writes a notes text into it (markup takes effect as markup).
    virtual void ClearNotes() = 0;
    virtual void ShowNotes(const QString &notes) = 0;

protected:
    DownloadView() = default;
    DownloadView(const DownloadView &) = default;
    DownloadView &operator=(const DownloadView &) = default;
};
