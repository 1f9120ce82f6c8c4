#include "MakerSiteMessage.h"

QString MakerSiteMessage(QStringView lead, const QString &makerHost)
{
    return lead.toString() + QStringLiteral("，请访问") + makerHost.toUpper() +
           QStringLiteral("进行升级！");
}

QString UnusablePageMessage(const QString &makerHost)
{
    return MakerSiteMessage(u"信息有误", makerHost);
}
