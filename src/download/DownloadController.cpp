#include "DownloadController.h"

#include "SizeText.h"
#include "bkDLControl.h"
#include "ui/dcButton.h"
#include "ui/frmDLTest.h"
#include "updateinfo/InfoPageHandler.h"

#include <QPlainTextEdit>
#include <cmath>

namespace {

// The status line after a failed download. The two common failures (the file cannot be had, or
// nothing came back) send the user to the maker's site; the others name what went wrong, so that
// a save error does not leave the last percentage standing for ever.
QString failureStatus(qint32 code, const QString &makerHost)
{
    switch (code) {
    case 1:
    case 3:
        return QStringLiteral("下载出错，请访问") + makerHost.toUpper() +
               QStringLiteral("进行升级！");
    case 2:
        return QStringLiteral("下载出错：重定向！");
    case 4:
        return QStringLiteral("下载出错：文件保存错误！");
    default:
        return QStringLiteral("下载出错：不明错误！");
    }
}

// A fraction as a whole percentage, a half rounded away from zero: 0.125 gives "13%".
QString percentText(float fraction)
{
    return QString::number(static_cast<long long>(std::round(double(fraction) * 100.0))) +
           QLatin1Char('%');
}

} // namespace

DownloadController::DownloadController(frmDLTest &window) : QObject(&window), m_window(window)
{
    connect(window.cmdbegin, &QPushButton::clicked, this, &DownloadController::cmdbegin_Click);
    connect(window.cmdupdate, &QPushButton::clicked, this, &DownloadController::cmdupdate_Click);
    connect(window.cmdrfwupdate, &QPushButton::clicked, this,
            &DownloadController::cmdrfwupdate_Click);
    connect(window.cmdCancel, &QPushButton::clicked, this, &DownloadController::cmdCancel_Click);

    bkDLControl *dl = window.DL;
    connect(dl, &bkDLControl::Started, this, &DownloadController::DL_Started);
    connect(dl, &bkDLControl::MimeType, this, &DownloadController::DL_MimeType);
    connect(dl, &bkDLControl::FileSize, this, &DownloadController::DL_FileSize);
    connect(dl, &bkDLControl::Progress, this, &DownloadController::DL_Progress);
    connect(dl, &bkDLControl::Completed, this, &DownloadController::DL_Completed);
    connect(dl, &bkDLControl::Failed, this, &DownloadController::DL_Failed);
    connect(dl, &bkDLControl::Canceled, this, &DownloadController::DL_Canceled);
    connect(dl, &bkDLControl::Retrying, this, &DownloadController::DL_Retrying);
}

void DownloadController::cmdbegin_Click()
{
    m_window.cmdbegin->setEnabled(false);
    m_window.ClearNotes();
    m_downloadMode = 0;
    m_window.setStatus(QStringLiteral("正在获取升级信息..."));
    m_window.DL->setSourceUrl(m_window.config().updateInfoUrl);
    m_window.DL->setSaveFolder(m_window.AppDir());
    m_window.DL->StartDownload();
    m_window.cmdupdate->setEnabled(false);
    m_window.cmdrfwupdate->setEnabled(false);
    m_window.cmdCancel->setEnabled(true);
}

void DownloadController::cmdupdate_Click()
{
    startPackage(m_window.Text1->toPlainText());
}

void DownloadController::cmdrfwupdate_Click()
{
    startPackage(m_window.Text2->toPlainText());
}

void DownloadController::startPackage(const QString &address)
{
    m_downloadMode = 1;
    m_window.DL->setSourceUrl(address); // an empty or stale address is the component's to report
    m_window.DL->setSaveFolder(m_window.AppDir());
    m_window.DL->StartDownload();
    m_window.cmdbegin->setEnabled(false);
    m_window.cmdrfwupdate->setEnabled(false);
    m_window.cmdupdate->setEnabled(false);
    m_window.cmdCancel->setEnabled(true);
}

void DownloadController::cmdCancel_Click()
{
    m_window.DL->CancelDownload();
    m_window.setStatus(QStringLiteral("已取消下载！"));
    m_window.cmdbegin->setEnabled(true);
    m_window.cmdCancel->setEnabled(true);
    packageButtonsFollowText1();
}

void DownloadController::packageButtonsFollowText1()
{
    const bool known = !m_window.Text1->toPlainText().isEmpty();
    m_window.cmdrfwupdate->setEnabled(known);
    m_window.cmdupdate->setEnabled(known);
}

void DownloadController::DL_Started()
{
    m_window.AddLog(QStringLiteral("开始下载从") + m_window.DL->SourceUrl());
}

void DownloadController::DL_MimeType(const QString &type)
{
    m_window.AddLog(QStringLiteral("MIME类型是 ") + type);
}

void DownloadController::DL_FileSize(qint32 bytes)
{
    m_window.AddLog(QStringLiteral("文件大小为") + SizeText(bytes) + QStringLiteral(" (") +
                    QString::number(bytes) + QStringLiteral(" bytes)"));
}

void DownloadController::DL_Progress(float fraction, float, qint32 total)
{
    if (m_downloadMode != 1)
        return; // a check shows no progress
    m_window.setStatus(percentText(fraction) + QStringLiteral(" of ") + SizeText(total));
}

void DownloadController::DL_Completed(qint32 bytes)
{
    m_window.cmdCancel->setEnabled(false);
    if (bytes < 1)
        return;

    bool addressesKnown = true;
    if (m_downloadMode == 0) {
        addressesKnown = ProcessInfoPage(m_window, bytes);
    } else if (m_downloadMode == 1) {
        m_window.setStatus(QStringLiteral("下载完成，请手动运行升级包！"));
        RemoveInfoPage(m_window.AppDir());
    }

    m_window.cmdbegin->setEnabled(true);
    if (addressesKnown) {
        m_window.cmdupdate->setEnabled(true);
        m_window.cmdrfwupdate->setEnabled(true);
    } else {
        // The page could not be taken apart: offer the packages only if an earlier check found
        // their addresses.
        packageButtonsFollowText1();
    }
}

void DownloadController::DL_Failed(qint32 code, qint32)
{
    m_window.setStatus(failureStatus(code, m_window.config().makerHost));
    m_window.cmdupdate->setEnabled(false);
    m_window.cmdbegin->setEnabled(true);
}

void DownloadController::DL_Canceled()
{
    m_window.AddLog(QStringLiteral("取消下载"));
}

void DownloadController::DL_Retrying(qint32 from)
{
    // The status line keeps its last percentage while the component waits to go on.
    m_window.AddLog(QStringLiteral("连接中断，从第") + QString::number(from) +
                    QStringLiteral("字节起重新下载"));
}
