#include "controller/SequenceFile.h"
#include "save/SaveSink.h"
#include "transfer/DownloadFailure.h"
#include "updateinfo/InfoPageFormat.h"

#include <QTemporaryDir>
#include <QTest>

// What the window and the command line both take from one file of the sequence: how large a
// body may be, which failure is a page that cannot be used, the second request at the page's
// letter case, and how its sink saves.

namespace {

const QString kLower = QStringLiteral("http://download.norvel.com/files/Xav2009.exe");
const QString kPageCase = QStringLiteral("http://download.norvel.com/Files/Xav2009.exe");
const QString kPageAddress = QStringLiteral("http://127.0.0.1:1/update/norvel.htm");

SequenceFile fileOf(const QString &kind)
{
    if (kind == QLatin1String("page"))
        return SequenceFile::infoPage(kPageAddress, QStringLiteral("/f/"));
    return SequenceFile::package(kLower, kind == QLatin1String("package") ? kPageCase : QString(),
                                 QStringLiteral("/f/"), QStringLiteral("Xav2009.exe"));
}

} // namespace

class tst_SequenceFile : public QObject
{
    Q_OBJECT

private slots:
    void failures_data();
    void failures();
    void limitsAndNames();
    void sinkSavesThePageWithoutFlush_data();
    void sinkSavesThePageWithoutFlush();
};

void tst_SequenceFile::failures_data()
{
    // "page", "package" (the page spells its folder "Files"), "same case" (a package the page
    // spells as asked)
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint32>("code");
    QTest::addColumn<qint32>("httpStatus");
    QTest::addColumn<bool>("unusablePage");
    QTest::addColumn<QString>("retry"); // the address asked next; empty: none

    const qint32 cannot = DownloadFailure::CannotDownload;
    const qint32 tooLarge = DownloadFailure::TooLarge;
    QTest::newRow("package not found: asked as the page spells it")
        << QStringLiteral("package") << cannot << 404 << false << kPageCase;
    QTest::newRow("package failing otherwise is not asked again")
        << QStringLiteral("package") << cannot << 500 << false << QString();
    QTest::newRow("package the page spells as asked is not asked again")
        << QStringLiteral("same case") << cannot << 404 << false << QString();
    QTest::newRow("page not found is never asked again")
        << QStringLiteral("page") << cannot << 404 << false << QString();
    QTest::newRow("page too large is one that cannot be used")
        << QStringLiteral("page") << tooLarge << 200 << true << QString();
    QTest::newRow("page failing otherwise is a failed download")
        << QStringLiteral("page") << cannot << 0 << false << QString();
    QTest::newRow("package too large is a failed download")
        << QStringLiteral("package") << tooLarge << 200 << false << QString();
}

void tst_SequenceFile::failures()
{
    QFETCH(QString, kind);
    QFETCH(qint32, code);
    QFETCH(qint32, httpStatus);
    QFETCH(bool, unusablePage);
    QFETCH(QString, retry);
    SequenceFile file = fileOf(kind);
    const QString asked = file.address();

    QCOMPARE(file.leavesUnusablePage(code), unusablePage);
    QCOMPARE(file.takeLetterCaseRetry(httpStatus), !retry.isEmpty());
    QCOMPARE(file.address(), retry.isEmpty() ? asked : retry);
    // Once: the page-case address answered 404 too is the end.
    QVERIFY(!file.takeLetterCaseRetry(httpStatus));
    QCOMPARE(file.address(), retry.isEmpty() ? asked : retry);
    QCOMPARE(file.fileName(), fileOf(kind).fileName()); // the same file either way
}

void tst_SequenceFile::limitsAndNames()
{
    const SequenceFile page = fileOf(QStringLiteral("page"));
    QVERIFY(page.isInfoPage());
    QCOMPARE(page.address(), kPageAddress);
    QCOMPARE(page.fileName(), InfoPageFormat::PageFileName.toString());
    QCOMPARE(page.maxBodySize(), InfoPageFormat::MaxPageBytes);

    const SequenceFile package = fileOf(QStringLiteral("package"));
    QVERIFY(!package.isInfoPage());
    QCOMPARE(package.fileName(), QStringLiteral("Xav2009.exe"));
    QCOMPARE(package.folder(), QStringLiteral("/f/"));
    QCOMPARE(package.maxBodySize(), qint64(-1));
}

// The one place both callers get their sinks from: the page is put in place whole but not
// flushed, a package is flushed before it is put in place.
void tst_SequenceFile::sinkSavesThePageWithoutFlush_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("durable");
    QTest::newRow("update page") << QStringLiteral("page") << false;
    QTest::newRow("package") << QStringLiteral("package") << true;
}

void tst_SequenceFile::sinkSavesThePageWithoutFlush()
{
    QFETCH(QString, kind);
    QFETCH(bool, durable);
    QTemporaryDir dir;
    const SequenceFile planned = fileOf(kind);
    const SequenceFile file =
        planned.isInfoPage()
            ? SequenceFile::infoPage(planned.address(), dir.path())
            : SequenceFile::package(planned.address(), QString(), dir.path(), planned.fileName());
    const std::unique_ptr<SaveSink> sink = file.makeSink();
    QVERIFY2(sink->prepare(), qPrintable(sink->cause()));
    QCOMPARE(sink->target(), dir.filePath(file.fileName()));
    const QByteArray body(1000, 'b');
    QVERIFY(sink->append(body.constData(), body.size()));
    // Far below a flush interval: a durable save still owes the disk all of it.
    QCOMPARE(sink->unflushedBytes(), durable ? qint64(body.size()) : qint64(0));
}

QTEST_GUILESS_MAIN(tst_SequenceFile)
#include "tst_sequencefile.moc"
