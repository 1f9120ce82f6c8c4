#include "NetworkAccess.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>

namespace {

// The platform's proxy settings for one manager, rather than
// QNetworkProxyFactory::setUseSystemConfiguration(), which would change them for every manager
// in the process, including those of libraries and tests.
class SystemProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        return systemProxyForQuery(query);
    }
};

} // namespace

QNetworkAccessManager *NewNetworkAccess(QObject *parent)
{
    auto *manager = new QNetworkAccessManager(parent);
    manager->setProxyFactory(new SystemProxyFactory);
    return manager;
}
