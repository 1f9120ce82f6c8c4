#include "DownloadController.h"

#include "DownloadFailureText.h"
#include "DownloadView.h"
#include "ShowCheckOutcome.h"
#include "SizeText.h"
#include "bkDLControl.h"
#include "updateinfo/InfoPageHandler.h"

#include <QFileInfo>
#include <cmath>

namespace {

using Button = DownloadView::Button;

// A fraction as a whole percentage, a half rounded away from zero: 0.125 gives "13%".
QString percentText(float fraction)
{
    return QString::number(static_cast<long long>(std::round(double(fraction) * 100.0))) +
           QLatin1Char('%');
}

} // namespace

DownloadController::DownloadController(DownloadView &view, bkDLControl &component, QObject *parent)
    : QObject(parent), m_view(view), m_dl(component)
{
    connect(&m_dl, &bkDLControl::Started, this, &DownloadController::DL_Started);
    connect(&m_dl, &bkDLControl::MimeType, this, &DownloadController::DL_MimeType);
    connect(&m_dl, &bkDLControl::FileSize, this, &DownloadController::DL_FileSize);
    connect(&m_dl, &bkDLControl::Progress, this, &DownloadController::DL_Progress);
    connect(&m_dl, &bkDLControl::Completed, this, &DownloadController::DL_Completed);
    connect(&m_dl, &bkDLControl::Failed, this, &DownloadController::DL_Failed);
    connect(&m_dl, &bkDLControl::Canceled, this, &DownloadController::DL_Canceled);
    connect(&m_dl, &bkDLControl::Retrying, this, &DownloadController::DL_Retrying);
}

void DownloadController::cmdbegin_Click()
{
    m_view.setButtonEnabled(Button::Check, false);
    m_view.ClearNotes();
    m_downloadMode = 0;
    m_view.setStatus(QStringLiteral("正在获取升级信息..."));
    forgetCompletedPackage();
    m_dl.setSourceUrl(m_view.config().updateInfoUrl);
    m_pageFolder = m_view.infoPageFolder();
    m_dl.setSaveFolder(m_pageFolder);
    m_dl.StartDownload();
    m_view.setButtonEnabled(Button::Antivirus, false);
    m_view.setButtonEnabled(Button::Firewall, false);
    m_view.setButtonEnabled(Button::Cancel, true);
}

void DownloadController::cmdupdate_Click()
{
    startPackage(m_view.antivirusAddress());
}

void DownloadController::cmdrfwupdate_Click()
{
    startPackage(m_view.firewallAddress());
}

void DownloadController::startPackage(const QString &address)
{
    m_downloadMode = 1;
    forgetCompletedPackage();
    m_dl.setSourceUrl(address); // an empty or stale address is the component's to report
    m_dl.setSaveFolder(m_view.packageFolder());
    m_dl.StartDownload();
    m_view.setButtonEnabled(Button::Check, false);
    m_view.setButtonEnabled(Button::Firewall, false);
    m_view.setButtonEnabled(Button::Antivirus, false);
    m_view.setButtonEnabled(Button::Cancel, true);
}

void DownloadController::cmdCancel_Click()
{
    m_dl.CancelDownload();
    m_view.setStatus(QStringLiteral("已取消下载！"));
    forgetCompletedPackage();
    m_view.setButtonEnabled(Button::Check, true);
    m_view.setButtonEnabled(Button::Cancel, true);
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
    m_view.setStatusToolTip(QString());
}

void DownloadController::packageButtonsFollowText1()
{
    const bool known = !m_view.antivirusAddress().isEmpty();
    m_view.setButtonEnabled(Button::Firewall, known);
    m_view.setButtonEnabled(Button::Antivirus, known);
}

void DownloadController::DL_Started()
{
    m_view.AddLog(QStringLiteral("开始下载从") + m_dl.SourceUrl());
}

void DownloadController::DL_MimeType(const QString &type)
{
    m_view.AddLog(QStringLiteral("MIME类型是 ") + type);
}

void DownloadController::DL_FileSize(qint32 bytes)
{
    m_view.AddLog(QStringLiteral("文件大小为") + SizeText(bytes) + QStringLiteral(" (") +
                  QString::number(bytes) + QStringLiteral(" bytes)"));
}

void DownloadController::DL_Progress(float fraction, float, qint32 total)
{
    if (m_downloadMode != 1)
        return; // a check shows no progress
    m_view.setStatus(percentText(fraction) + QStringLiteral(" of ") + SizeText(total));
}

void DownloadController::DL_Completed(qint32 bytes)
{
    m_view.setButtonEnabled(Button::Cancel, false);
    if (bytes < 1)
        return;

    if (m_downloadMode == 0) {
        // What the check found, and so the status and the buttons, is shown in one place.
        ShowCheckOutcome(m_view, ProcessInfoPage(bytes, m_dl.SavedFile(), m_pageFolder,
                                                 m_view.config().downloadHostMarker));
        return;
    }
    if (m_downloadMode == 1) {
        m_view.setStatus(QStringLiteral("下载完成，请手动运行升级包！"));
        // The package may be in the user's download folder rather than beside the program: the
        // tool tip names it, and a click on the status line shows it.
        const QString saved = m_dl.SavedFile();
        if (!saved.isEmpty()) {
            m_completedPackageFolder = QFileInfo(saved).absolutePath();
            m_view.setStatusToolTip(saved);
        }
        // A page left over from a check is wherever that check saved it.
        RemoveInfoPage(m_pageFolder.isEmpty() ? m_view.AppDir() : m_pageFolder);
    }
    m_view.setButtonEnabled(Button::Check, true);
    m_view.setButtonEnabled(Button::Antivirus, true);
    m_view.setButtonEnabled(Button::Firewall, true);
}

void DownloadController::DL_Failed(qint32 code, qint32)
{
    m_view.setStatus(DownloadFailureText(code, m_view.config().makerHost));
    // The status line keeps the window's text; the cause goes to the log, for whoever reads it.
    const QString cause = m_dl.FailureCause();
    if (!cause.isEmpty())
        m_view.AddLog(cause);
    m_view.setButtonEnabled(Button::Antivirus, false);
    m_view.setButtonEnabled(Button::Check, true);
}

void DownloadController::DL_Canceled()
{
    m_view.AddLog(QStringLiteral("取消下载"));
}

void DownloadController::DL_Retrying(qint32 from)
{
    // The status line keeps its last percentage while the component waits to go on.
    m_view.AddLog(QStringLiteral("连接中断，从第") + QString::number(from) +
                  QStringLiteral("字节起重新下载"));
}
