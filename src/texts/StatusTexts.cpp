/*
 * Turns failure codes, download fractions and byte counts into the Chinese texts shown in the
 * window and on the command line. Each text is built by joining fixed phrases with the output of
 * PercentText and SizeText. MakerSiteMessage is shared by download failures and unusable update
 * pages, so both send the user to the same upgrade hint.
 */
#include "StatusTexts.h"

#include "PercentText.h"
#include "SizeText.h"
#include "transfer/DownloadFailure.h"

QString DownloadFailureText(qint32 code, const QString &makerHost)
{
    // CannotDownload and NoBytes share the maker-site text. Any code not listed, including ones
    // outside DownloadFailure, falls to the unclassified text.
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

QString MakerSiteMessage(QStringView lead, const QString &makerHost)
{
    // The host is upper-cased here, so a host given in lower case still shows in capitals.
    return lead.toString() + QStringLiteral("，请访问") + makerHost.toUpper() +
           QStringLiteral("进行升级！");
}

QString UnusablePageMessage(const QString &makerHost)
{
    return MakerSiteMessage(u"信息有误", makerHost);
}

namespace StatusText {

QString checking()
{
    return QStringLiteral("正在获取升级信息...");
}

QString waitingForUpgrade()
{
    return QStringLiteral("等待升级...");
}

QString canceled()
{
    return QStringLiteral("已取消下载！");
}

QString packageDone()
{
    return QStringLiteral("下载完成，请手动运行升级包！");
}

QString progress(float fraction, qint64 total)
{
    // For example, 0.5 of 1572864 bytes gives "50% of 1.5M": 1536 KiB is (15360 + 512) / 1024 = 15
    // tenths.
    return PercentText(fraction) + QStringLiteral(" of ") + SizeText(total);
}

} // namespace StatusText

namespace LogText {

QString started(const QString &url)
{
    return QStringLiteral("开始下载从") + url;
}

QString mimeType(const QString &type)
{
    return QStringLiteral("MIME类型是 ") + type;
}

QString fileSize(qint64 bytes)
{
    return QStringLiteral("文件大小为") + SizeText(bytes) + QStringLiteral(" (") +
           QString::number(bytes) + QStringLiteral(" bytes)");
}

QString checkDone(qint64 bytes, const QString &savedFile)
{
    // Only the size text is given here; unlike fileSize, the exact byte count is not added.
    return QStringLiteral("完成") + SizeText(bytes) + QStringLiteral("下载并保存到") + savedFile;
}

QString canceled()
{
    return QStringLiteral("取消下载");
}

QString retrying(qint64 from)
{
    // The offset is written as the exact byte count, not as size text.
    return QStringLiteral("连接中断，从第") + QString::number(from) +
           QStringLiteral("字节起重新下载");
}

} // namespace LogText
