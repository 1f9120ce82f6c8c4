#include "platform/OrdinaryFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

class tst_OrdinaryFile : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data();
    void kinds();
};

namespace {

enum class Kind
{
    File,
    HiddenFile,
    Folder,
    LinkToFile,
    DanglingLink,
    LinkToFolder,
    Fifo,
    Missing,
};

} // namespace

void tst_OrdinaryFile::kinds_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("ordinary");

    QTest::newRow("regular file") << Kind::File << true;
    QTest::newRow("hidden file") << Kind::HiddenFile << false;
    QTest::newRow("folder") << Kind::Folder << false;
    QTest::newRow("link to a file") << Kind::LinkToFile << false;
    QTest::newRow("dangling link") << Kind::DanglingLink << false;
    QTest::newRow("link to a folder") << Kind::LinkToFolder << false;
    QTest::newRow("named pipe") << Kind::Fifo << false;
    QTest::newRow("missing") << Kind::Missing << false;
}

void tst_OrdinaryFile::kinds()
{
    QFETCH(Kind, kind);
    QFETCH(bool, ordinary);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString outside = dir.filePath(QStringLiteral("outside.txt"));
    QFile out(outside);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write("x") == 1);
    out.close();
    QString path = dir.filePath(QStringLiteral("norvel.htm"));

    switch (kind) {
    case Kind::File:
        QVERIFY(QFile::copy(outside, path));
        break;
    case Kind::HiddenFile:
        path = dir.filePath(QStringLiteral(".norvel.htm"));
        QVERIFY(QFile::copy(outside, path));
        break;
    case Kind::Folder:
        QVERIFY(QDir().mkdir(path));
        break;
    case Kind::LinkToFile:
        QVERIFY(QFile::link(outside, path));
        break;
    case Kind::DanglingLink:
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), path));
        break;
    case Kind::LinkToFolder:
        QVERIFY(QFile::link(dir.path(), path));
        break;
    case Kind::Fifo:
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case Kind::Missing:
        break;
    }
    QCOMPARE(isOrdinaryFile(path), ordinary);
}

QTEST_APPLESS_MAIN(tst_OrdinaryFile)
#include "tst_ordinaryfile.moc"
