#include "InfoPageHandler.h"

#include "InfoPageFormat.h"
#include "ParseInfoPage.h"
#include "download/SizeText.h"
#include "download/bkDLControl.h"
#include "ui/dcButton.h"
#include "ui/frmDLTest.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>

namespace {

QString pagePath(const QString &appDir)
{
    // AppDir ends in its separator already.
    return appDir + InfoPageFormat::PageFileName.toString();
}

// A real page is a few kilobytes. A larger file is refused before any of it is read, so that a
// bad server cannot make a check take the program's memory.
constexpr qint64 MaxPageBytes = 1024 * 1024;

// The whole page file as bytes, read at once; a file that cannot be opened or read, or one over
// MaxPageBytes, gives no bytes, which the parser treats as a page without the notes marker.
QByteArray readPage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxPageBytes)
        return {};
    return file.readAll();
}

// The one phrasing of a page the program could not use: the user is sent to the maker's site.
QString unusablePageText(const QString &makerHost)
{
    return QStringLiteral("升级信息有误，请访问") + makerHost.toUpper() +
           QStringLiteral("进行升级！");
}

} // namespace

bool ProcessInfoPage(frmDLTest &window, qint32 byteCount)
{
    window.AddLog(QStringLiteral("完成") + SizeText(byteCount) + QStringLiteral("下载并保存到") +
                  window.DL->SavedFile());

    const QByteArray bytes = readPage(pagePath(window.AppDir()));
    // Deleted before parsing so that no page outlives its check, whatever it holds.
    RemoveInfoPage(window.AppDir());

    const InfoPage page = ParseInfoPageBytes(bytes, window.config().downloadHostMarker);
    if (page.hasNotes())
        window.ShowNotes(page.notes);

    // Both addresses or neither: the controller takes a non-empty Text1 to mean that the package
    // addresses are known, so a page that could not be used leaves the earlier ones standing.
    if (page.hasAddresses()) {
        window.Text1->setPlainText(page.antivirusAddress);
        window.Text2->setPlainText(page.firewallAddress);
        window.setStatus(QStringLiteral("等待升级..."));
    } else {
        window.setStatus(unusablePageText(window.config().makerHost));
    }
    // The user can check again either way.
    window.cmdbegin->setEnabled(true);
    return page.hasAddresses();
}

void RemoveInfoPage(const QString &appDir)
{
    const QString path = pagePath(appDir);
    // Only an ordinary file of that name is the saved page: a folder is never removed, and a
    // hidden file is not one the download saved.
    const QFileInfo info(path);
    if (!info.isFile() || info.isHidden())
        return;
    QFile::remove(path);
}
