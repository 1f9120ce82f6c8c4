#pragma once

#include <QString>
#include <QStringView>

// The status text that sends the user to the maker's site to upgrade by hand:
// lead + "，请访问" + the maker's host in capitals + "进行升级！". lead says what went wrong
// ("下载出错" for a download, "信息有误" for an update page that could not be used). With the
// default maker host and a four-character lead it is 240 pixels wide in the window's font, just
// inside the 241-pixel status line; a longer lead or host is cut off at the line's end.
QString MakerSiteMessage(QStringView lead, const QString &makerHost);

// The text for an update page that could not be used, in the window and on the command line:
// MakerSiteMessage with the lead "信息有误".
QString UnusablePageMessage(const QString &makerHost);
