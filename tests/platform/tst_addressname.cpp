#include "platform/AddressName.h"

#include <QTest>

// How every line names an address: never with a user or a password, and a proxy's address that
// reads more than one way not at all.
class tst_AddressName : public QObject
{
    Q_OBJECT

private slots:
    void name_data();
    void name();
    void downloadAddress();
};

void tst_AddressName::name_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("wellFormedProxy");

    const QString proxy = QStringLiteral("http://proxy:3128");
    QTest::newRow("plain") << QByteArray("http://proxy:3128") << proxy << true;
    QTest::newRow("a user and password")
        << QByteArray("http://alice:secret@proxy:3128") << proxy << true;
    QTest::newRow("a user alone") << QByteArray("http://alice@proxy:3128") << proxy << true;
    QTest::newRow("a domain user, encoded")
        << QByteArray("http://CORP%5Calice:p%40ss@proxy:3128") << proxy << true;
    QTest::newRow("a trailing slash")
        << QByteArray("http://a:b@proxy:3128/") << QStringLiteral("http://proxy:3128/") << true;
    // Each would read a host or a path out of the password.
    const QString malformed = QStringLiteral("(malformed address)");
    QTest::newRow("a bare @ in the password")
        << QByteArray("http://alice:p@ss@proxy:3128") << malformed << false;
    QTest::newRow("a blank in the password")
        << QByteArray("http://alice:p ss@proxy:3128") << malformed << false;
    QTest::newRow("a '/' in the password")
        << QByteArray("http://alice:12/x@proxy:3128") << malformed << false;
    QTest::newRow("a '#' in the password")
        << QByteArray("http://alice:12#x@proxy:3128") << malformed << false;
    QTest::newRow("a '?' in the password")
        << QByteArray("http://alice:12?x@proxy:3128") << malformed << false;
    QTest::newRow("no host") << QByteArray("http://") << malformed << false;
}

void tst_AddressName::name()
{
    QFETCH(QByteArray, address);
    QFETCH(QString, name);
    QFETCH(bool, wellFormedProxy);
    QCOMPARE(IsWellFormedProxy(address), wellFormedProxy);
    QCOMPARE(AddressName(address), name);
    if (wellFormedProxy)
        QCOMPARE(AddressName(QUrl(QString::fromLatin1(address))), name);
}

// A download's address is named the same way, path and all.
void tst_AddressName::downloadAddress()
{
    QCOMPARE(AddressName(QUrl(QStringLiteral("http://u:p@www.quarvo.net/files/Xav2009.exe?a=1"))),
             QStringLiteral("http://www.quarvo.net/files/Xav2009.exe?a=1"));
}

QTEST_APPLESS_MAIN(tst_AddressName)
#include "tst_addressname.moc"
