#include "save/NativePath.h"
#include "save/StaleTemporaries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

enum class Kind
{
    File,
    Running, // the temporary of a download that is running, held as the download holds it
    Link,    // to a file outside the folder (Unix)
    Folder,
};

} // namespace

class tst_StaleTemporaries : public QObject
{
    Q_OBJECT

private slots:
    void removal_data();
    void removal();
};

void tst_StaleTemporaries::removal_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("removed");

    QTest::newRow("left-over temporary") << ".Xav2009.exe.part-a1B2c3" << Kind::File << true;
    QTest::newRow("another package's") << ".Xfw2009.exe.part-a1B2c3" << Kind::File << false;
    QTest::newRow("the package itself") << "Xav2009.exe" << Kind::File << false;
    QTest::newRow("suffix too short") << ".Xav2009.exe.part-a1B2c" << Kind::File << false;
    QTest::newRow("suffix too long") << ".Xav2009.exe.part-a1B2c34" << Kind::File << false;
    QTest::newRow("suffix not letters") << ".Xav2009.exe.part-a1B2c!" << Kind::File << false;
    QTest::newRow("held by a running download") << QString() << Kind::Running << false;
    QTest::newRow("folder named like one") << ".Xav2009.exe.part-a1B2c3" << Kind::Folder << false;
#ifdef Q_OS_UNIX
    QTest::newRow("link named like one") << ".Xav2009.exe.part-a1B2c3" << Kind::Link << false;
#endif
}

void tst_StaleTemporaries::removal()
{
    QFETCH(QString, entry);
    QFETCH(Kind, kind);
    QFETCH(bool, removed);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString folder = base.filePath(QStringLiteral("app"));
    QVERIFY(QDir().mkdir(folder));
    const QString outside = base.filePath(QStringLiteral("outside"));
    QFile out(outside);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write("keep") == 4);
    out.close();
    QString path = folder + QLatin1Char('/') + entry;

    NativeFile::Temporary running;
    int opened = 0;
    switch (kind) {
    case Kind::File:
        QVERIFY(QFile::copy(outside, path));
        break;
    case Kind::Running:
        // Named, as on file systems that cannot keep it unnamed.
        NativeFile::allowUnnamedTemporaries(false);
        opened =
            NativeFile::openTemporary(NativeFile::pathOf(folder),
                                      NativeFile::pathOf(QStringLiteral("Xav2009.exe")), &running);
        NativeFile::allowUnnamedTemporaries(true);
        QCOMPARE(opened, 0);
        path = NativeFile::fromPath(running.path);
        QVERIFY(QFileInfo::exists(path));
        break;
    case Kind::Link:
        QVERIFY(QFile::link(outside, path));
        break;
    case Kind::Folder:
        QVERIFY(QDir().mkdir(path));
        break;
    }

    QCOMPARE(removeStaleTemporaries(folder, QStringLiteral("Xav2009.exe")), removed ? 1 : 0);
    const bool left = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
    NativeFile::discard(&running);

    QCOMPARE(left, !removed);
    QCOMPARE(QFileInfo(outside).size(), 4);
}

QTEST_APPLESS_MAIN(tst_StaleTemporaries)
#include "tst_staletemporaries.moc"
