/*
 * Checks that removeStaleTemporaries deletes only a left-over download temporary for one package
 * from a folder. Each row names one folder entry and the kind of thing created under that name.
 * removal builds a fresh base folder holding an app folder and a four-byte file outside it,
 * creates the entry, runs the removal for the package name, and checks the returned count, whether
 * the entry remains, and that the outside file is untouched. Only a plain, unlocked file named
 * dot, package name, .part- and exactly six letters or digits is removed.
 */
#include "download/StaleTemporaries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

enum class Kind
{
    File,
    HeldFile, // locked, as a running download holds its temporary
    Link,     // to a file outside the folder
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
    QTest::newRow("held by a running download")
        << ".Xav2009.exe.part-a1B2c3" << Kind::HeldFile << false;
    QTest::newRow("link named like one") << ".Xav2009.exe.part-a1B2c3" << Kind::Link << false;
    QTest::newRow("folder named like one") << ".Xav2009.exe.part-a1B2c3" << Kind::Folder << false;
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
    const QString path = folder + QLatin1Char('/') + entry;

    int held = -1;
    switch (kind) {
    case Kind::File:
    case Kind::HeldFile:
        QVERIFY(QFile::copy(outside, path));
        if (kind == Kind::HeldFile) {
            // The file is opened through a raw descriptor and given an exclusive, non-blocking
            // flock, so the removal runs while this process holds the lock, as a running download
            // would. O_CLOEXEC keeps the descriptor out of any child process.
            held = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
            QVERIFY(held >= 0);
            QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        }
        break;
    case Kind::Link:
        QVERIFY(QFile::link(outside, path));
        break;
    case Kind::Folder:
        QVERIFY(QDir().mkdir(path));
        break;
    }

    QCOMPARE(removeStaleTemporaries(folder, QStringLiteral("Xav2009.exe")), removed ? 1 : 0);
    // The descriptor is closed only after the removal has returned, so the lock is held for the
    // whole call.
    if (held >= 0)
        ::close(held);

    // exists follows a link to its target, so isSymLink is checked as well, to see whether the
    // entry itself is still there.
    QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !removed);
    // The outside file still has its four bytes, so removing or skipping a link never deleted or
    // truncated its target.
    QCOMPARE(QFileInfo(outside).size(), 4);
}

QTEST_APPLESS_MAIN(tst_StaleTemporaries)
#include "tst_staletemporaries.moc"
