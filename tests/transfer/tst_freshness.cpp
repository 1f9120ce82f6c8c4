#include "transfer/Freshness.h"

#include <QTest>

Q_DECLARE_METATYPE(Freshness)

using Fields = QList<std::pair<QByteArray, QByteArray>>;
Q_DECLARE_METATYPE(Fields)

// What a request tells a cache on the way about the answer it wants.
class tst_Freshness : public QObject
{
    Q_OBJECT

private slots:
    void fields_data();
    void fields();
};

void tst_Freshness::fields_data()
{
    QTest::addColumn<Freshness>("freshness");
    QTest::addColumn<Fields>("expected");

    // The cache asks the server with its validator: a 304 between them when nothing changed.
    QTest::newRow("revalidate: max-age=0 alone")
        << Freshness::Revalidate << Fields{{"Cache-Control", "max-age=0"}};
    // The server's file whatever the cache holds; Pragma for caches that speak HTTP/1.0 only.
    QTest::newRow("reload: no-cache, and Pragma for HTTP/1.0")
        << Freshness::Reload << Fields{{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}};
}

void tst_Freshness::fields()
{
    QFETCH(Freshness, freshness);
    QFETCH(Fields, expected);
    QCOMPARE(FreshnessFields(freshness), expected);
}

QTEST_APPLESS_MAIN(tst_Freshness)
#include "tst_freshness.moc"
