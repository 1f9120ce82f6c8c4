#include "DownloadFailureText.h"

#include "DownloadFailure.h"
#include "MakerSiteMessage.h"

QString DownloadFailureText(qint32 code, const QString &makerHost)
{
    switch (code) {
    case DownloadFailure::CannotDownload:
    case DownloadFailure::NoBytes:
        return MakerSiteMessage(u"下载出错", makerHost);
    case DownloadFailure::Redirect:
        return QStringLiteral("下载出错：重定向！");
    case DownloadFailure::SaveError:
        return QStringLiteral("下载出错：文件保存错误！");
    default:
        return QStringLiteral("下载出错：不明错误！");
    }
}
