#pragma once

#include <QString>
#include <QStringView>

// Every status-line and log text the program shows about a check or a download, in the window
// and on the command line. Lower layers report codes and counts; they are phrased only here.

// The text that tells the user a download failed, for the window's status line and the command
// line alike. The two common failures (the file cannot be had, or nothing came back) send the
// user to the maker's site; the others name what went wrong. code is a DownloadFailure code;
// any other value counts as unclassified.
QString DownloadFailureText(qint32 code, const QString &makerHost);

// The status text that sends the user to the maker's site to upgrade by hand:
// lead + "，请访问" + the maker's host in capitals + "进行升级！". lead says what went wrong
// ("下载出错" for a download, "信息有误" for an update page that could not be used). With the
// default maker host and a four-character lead it is 240 pixels wide in the window's font, just
// inside the 241-pixel status line; a longer lead or host is cut off at the line's end.
QString MakerSiteMessage(QStringView lead, const QString &makerHost);

// The text for an update page that could not be used, in the window and on the command line:
// MakerSiteMessage with the lead "信息有误".
QString UnusablePageMessage(const QString &makerHost);

// The window's status line.
namespace StatusText {
// While the update page is fetched.
QString checking();
// After a check whose page named both packages.
QString waitingForUpgrade();
// After the user cancelled.
QString canceled();
// After a package was saved.
QString packageDone();
// During a package download: the percentage (PercentText) and the total's size text.
QString progress(float fraction, qint64 total);
} // namespace StatusText

// The window's activity log, without the "> " the log puts before each line.
namespace LogText {
QString started(const QString &url);
QString mimeType(const QString &type);
// The size text and the exact count: "文件大小为1.3M (1310720 bytes)".
QString fileSize(qint64 bytes);
// A completed check: "完成" + size text + "下载并保存到" + where the page was saved.
QString checkDone(qint64 bytes, const QString &savedFile);
QString canceled();
QString retrying(qint64 from);
} // namespace LogText
