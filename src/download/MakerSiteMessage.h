#pragma once

#include <QString>
#include <QStringView>

// The status text that sends the user to the maker's site to upgrade by hand:
// lead + "，请访问" + the maker's host in capitals + "进行升级！". lead says what went wrong
// ("下载出错" for a download, "升级信息有误" for an update page that could not be used).
QString MakerSiteMessage(QStringView lead, const QString &makerHost);
