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
    case DownloadFailure::TooLarge:
        // Only a check sets a limit: a page too large to be one is a page that cannot be used.
        return UnusablePageMessage(makerHost);
    default:
        return QStringLiteral("下载出错：不明错误！");
    }
}
