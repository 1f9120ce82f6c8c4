#pragma once

#include "SequenceFile.h"

#include <QHash>
#include <QObject>
#include <QString>

class DownloadComponent;
class DownloadView;

// Runs the check for upgrades, the two package downloads and the cancel, and turns the download
// component's events into status texts, log lines and button states on the view. Of its own it
// keeps DownloadMode, where the last check saved its page, the folder of a completed package and
// the page's own spelling of the package addresses; everything else it shows or reads lives in
// the view. Needs no widgets.
class DownloadController : public QObject
{
    Q_OBJECT

public:
    // view and component must outlive the controller. Neither the commands nor the component's
    // events are connected here: whoever owns the buttons and the component does that.
    DownloadController(DownloadView &view, DownloadComponent &component, QObject *parent = nullptr);

    // 0 while the update-information page is fetched, 1 while a package is; kept after the end.
    qint16 DownloadMode() const { return m_downloadMode; }

    // Commands: each is what a click on its button does. The buttons' enabled flags are the only
    // guard against a second download while one runs.
    void cmdbegin_Click();
    void cmdupdate_Click();
    void cmdrfwupdate_Click();
    void cmdCancel_Click();
    // A click on the status line: after a completed package download, shows the folder that
    // holds the package; otherwise does nothing.
    void lblProg_Click();

    // The component's events. A failure's HTTP status is not shown in the window; a package
    // answered 404 is asked for once more at the page's own spelling of its address before a
    // failure shows (LetterCaseRetry), a new StartDownload from inside DL_Failed.
    void DL_Started();
    void DL_MimeType(const QString &type);
    // Byte counts come in full (the component's 64-bit events), so that sizes of 2 GiB or more
    // are told truly.
    void DL_FileSize(qint64 bytes);
    void DL_Progress(float fraction, qint64 total);
    void DL_Completed(qint64 bytes);
    void DL_Failed(qint32 code, qint32 httpStatus);
    void DL_Canceled();
    void DL_Retrying(qint64 from);

private:
    void startPackage(const QString &address, const QString &fileName);
    // Hands file to the component and starts its download.
    void startFile(const SequenceFile &file);
    // Enables both package buttons when an earlier check stored the antivirus address.
    void packageButtonsFollowText1();
    // A new command: the status line no longer tells of a completed package.
    void forgetCompletedPackage();

    DownloadView &m_view;
    DownloadComponent &m_dl;
    qint16 m_downloadMode = 0;
    // Where the last check saved its page (empty before the first check), and the folder of the
    // package whose completion the status line shows (empty otherwise).
    QString m_pageFolder;
    QString m_completedPackageFolder;
    // The page-case spelling of each package address of the last check that gave addresses
    // (see LetterCaseRetry), and the file of the last download started.
    QHash<QString, QString> m_pageCaseAddresses;
    SequenceFile m_file;
};
