#include "DownloadController.h"

#include "DownloadComponent.h"
#include "DownloadView.h"
#include "ShowCheckOutcome.h"
#include "texts/StatusTexts.h"
#include "updateinfo/InfoPageFormat.h"
#include "updateinfo/InfoPageHandler.h"

#include <QFileInfo>

namespace {

using Button = DownloadView::Button;

} // namespace

DownloadController::DownloadController(DownloadView &view, DownloadComponent &component,
                                       QObject *parent)
    : QObject(parent), m_view(view), m_dl(component)
{}

void DownloadController::cmdbegin_Click()
{
    m_view.setButtonEnabled(Button::Check, false);
    m_view.ClearNotes();
    m_downloadMode = 0;
    m_view.setStatus(StatusText::checking());
    forgetCompletedPackage();
    m_pageFolder = m_view.infoPageFolder();
    startFile(SequenceFile::infoPage(m_view.config().updateInfoUrl, m_pageFolder));
    m_view.setButtonEnabled(Button::Antivirus, false);
    m_view.setButtonEnabled(Button::Firewall, false);
    m_view.setButtonEnabled(Button::Cancel, true);
}

void DownloadController::cmdupdate_Click()
{
    startPackage(m_view.antivirusAddress(), InfoPageFormat::AntivirusFileName.toString());
}

void DownloadController::cmdrfwupdate_Click()
{
    startPackage(m_view.firewallAddress(), InfoPageFormat::FirewallFileName.toString());
}

void DownloadController::startPackage(const QString &address, const QString &fileName)
{
    m_downloadMode = 1;
    forgetCompletedPackage();
    // An empty or stale address is the component's to report.
    startFile(SequenceFile::package(address, m_pageCaseAddresses.value(address),
                                    m_view.packageFolder(), fileName));
    m_view.setButtonEnabled(Button::Check, false);
    m_view.setButtonEnabled(Button::Firewall, false);
    m_view.setButtonEnabled(Button::Antivirus, false);
    m_view.setButtonEnabled(Button::Cancel, true);
}

void DownloadController::startFile(const SequenceFile &file)
{
    m_file = file;
    m_dl.setSourceUrl(m_file.address());
    m_dl.setSaveFolder(m_file.folder());
    m_dl.setSaveName(m_file.fileName());
    m_dl.setMaxBodySize(m_file.maxBodySize());
    m_dl.StartDownload();
}

void DownloadController::cmdCancel_Click()
{
    m_dl.CancelDownload();
    m_view.setStatus(StatusText::canceled());
    forgetCompletedPackage();
    // The cancel button stays as it is: enabled, since only then can it be clicked.
    m_view.setButtonEnabled(Button::Check, true);
    packageButtonsFollowText1();
}

void DownloadController::lblProg_Click()
{
    if (!m_completedPackageFolder.isEmpty())
        m_view.openFolder(m_completedPackageFolder);
}

void DownloadController::forgetCompletedPackage()
{
    m_completedPackageFolder.clear();
    m_view.setStatusToolTip(QString(), false);
}

void DownloadController::packageButtonsFollowText1()
{
    const bool known = !m_view.antivirusAddress().isEmpty();
    m_view.setButtonEnabled(Button::Firewall, known);
    m_view.setButtonEnabled(Button::Antivirus, known);
}

void DownloadController::DL_Started()
{
    m_view.AddLog(LogText::started(m_dl.SourceUrl()));
}

void DownloadController::DL_MimeType(const QString &type)
{
    m_view.AddLog(LogText::mimeType(type));
}

void DownloadController::DL_FileSize(qint64 bytes)
{
    m_view.AddLog(LogText::fileSize(bytes));
}

void DownloadController::DL_Progress(float fraction, qint64 total)
{
    if (m_downloadMode != 1)
        return; // a check shows no progress
    m_view.setStatus(StatusText::progress(fraction, total));
}

void DownloadController::DL_Completed(qint64 bytes)
{
    m_view.setButtonEnabled(Button::Cancel, false);
    if (bytes < 1)
        return;

    if (m_downloadMode == 0) {
        m_view.AddLog(LogText::checkDone(bytes, m_dl.SavedFile()));
        const InfoPageOutcome outcome =
            ProcessInfoPage(m_pageFolder, m_view.config().downloadHostMarker);
        // Kept, like the addresses themselves, until a later check gives addresses.
        if (outcome.page.hasAddresses()) {
            m_pageCaseAddresses = {
                {outcome.page.antivirusAddress, outcome.page.antivirusPageCaseAddress},
                {outcome.page.firewallAddress, outcome.page.firewallPageCaseAddress}};
        }
        // What the check found, and so the status and the buttons, is shown in one place.
        ShowCheckOutcome(m_view, outcome);
        return;
    }
    if (m_downloadMode == 1) {
        m_view.setStatus(StatusText::packageDone());
        // The package may be in the user's download folder rather than beside the program: the
        // tool tip names it, and a click on the status line shows it.
        const QString saved = m_dl.SavedFile();
        if (!saved.isEmpty()) {
            m_completedPackageFolder = QFileInfo(saved).absolutePath();
            m_view.setStatusToolTip(saved, true);
        }
        // Where its signer is kept goes to the log, and why it could not be: a signer that was
        // not kept binds no later package.
        if (!m_dl.SignerKeeping().isEmpty())
            m_view.AddLog(m_file.fileName() + QStringLiteral(": ") + m_dl.SignerKeeping());
        // A page left over from a check is wherever that check saved it.
        RemoveInfoPage(m_pageFolder.isEmpty() ? m_view.AppDir() : m_pageFolder);
    }
    m_view.setButtonEnabled(Button::Check, true);
    m_view.setButtonEnabled(Button::Antivirus, true);
    m_view.setButtonEnabled(Button::Firewall, true);
}

void DownloadController::DL_Failed(qint32 code, qint32 httpStatus)
{
    // The status line keeps the window's text; the cause goes to the log, for whoever reads it.
    const QString cause = m_dl.FailureCause();
    if (!cause.isEmpty())
        m_view.AddLog(cause);
    if (m_downloadMode == 1) {
        // Not found at the lower-cased address: the page's own spelling is asked for once, with
        // the same folder and name. The window shows nothing of it; the log's next start line
        // names the address asked.
        if (m_file.takeLetterCaseRetry(httpStatus)) {
            m_dl.setSourceUrl(m_file.address());
            m_dl.StartDownload();
            return;
        }
    }
    m_view.setStatus(DownloadFailureText(code, m_view.config().makerHost));
    // A package that did not arrive: the tool tip says why, where the one of a saved package
    // names its file (a refused signature's signer, for one).
    if (m_downloadMode == 1 && !cause.isEmpty())
        m_view.setStatusToolTip(cause, false);
    if (m_file.leavesUnusablePage(code)) {
        // A page too large to be one: the buttons as after a completed check of any page that
        // cannot be used.
        m_view.setButtonEnabled(Button::Cancel, false);
        m_view.setButtonEnabled(Button::Check, true);
        packageButtonsFollowText1();
        return;
    }
    m_view.setButtonEnabled(Button::Antivirus, false);
    m_view.setButtonEnabled(Button::Check, true);
}

void DownloadController::DL_Canceled()
{
    m_view.AddLog(LogText::canceled());
}

void DownloadController::DL_Retrying(qint64 from)
{
    // The status line keeps its last percentage while the component waits to go on.
    m_view.AddLog(LogText::retrying(from));
}
