#include "platform/ExecutableFolder.h"

#include <QCoreApplication>
#include <QTest>

// The window's loader finds its module beside the executable through executableFolder(); it
// must name the folder exactly as Qt does, separators included (Windows gives backslashes).
class tst_ExecutableFolder : public QObject
{
    Q_OBJECT

private slots:
    void sameAsQt() { QCOMPARE(executableFolder(), QCoreApplication::applicationDirPath()); }
};

QTEST_GUILESS_MAIN(tst_ExecutableFolder)
#include "tst_executablefolder.moc"
