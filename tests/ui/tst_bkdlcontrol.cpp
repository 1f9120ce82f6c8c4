#include "SignalLog.h"
#include "TestServer.h"
#include "ui/bkDLControl.h"

#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

// The widget relays the transfer's signals in their 32-bit form, each count also in full, and
// draws the bar.
class tst_bkDLControl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void relaysACompletedDownload();
    void relaysAFailure();
    void relaysCountsPast2GiBInFull();
    void relaysACancelAndDrawsTheBar();
    void destroyingMidDownloadLeavesNothing();
    void heldStartWaitsForRelease_data();
    void heldStartWaitsForRelease();

private:
    void watch(bkDLControl *control);
    // Starts a download of which a quarter arrives, then nothing more; true once its progress
    // has been relayed.
    bool startStalledDownload()
    {
        m_server->serve("/pkg.exe", TestServer::Stream::stalling(1000, 4000));
        m_control->setSourceUrl(m_server->url("/pkg.exe"));
        m_control->setSaveFolder(folder());
        m_control->setSaveName(QStringLiteral("pkg.exe"));
        m_control->StartDownload();
        return waitFor("Progress");
    }
    bool waitFor(const char *name)
    {
        return QTest::qWaitFor([this, name] { return m_log.count(QLatin1String(name)) > 0; },
                               15000);
    }
    QStringList entries() const
    {
        return QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QString folder() const { return QDir::toNativeSeparators(m_dir->path() + QLatin1Char('/')); }

    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<bkDLControl> m_control;
    SignalLog m_log;
};

void tst_bkDLControl::init()
{
    m_server = std::make_unique<TestServer>();
    m_dir = std::make_unique<QTemporaryDir>();
    m_control = std::make_unique<bkDLControl>();
    m_log.clear();
    watch(m_control.get());
}

void tst_bkDLControl::cleanup()
{
    m_control.reset();
    m_server.reset();
    m_dir.reset();
}

void tst_bkDLControl::watch(bkDLControl *control)
{
    m_log.watch(control, &bkDLControl::Started, QStringLiteral("Started"));
    m_log.watch(control, &bkDLControl::MimeType, QStringLiteral("MimeType"));
    m_log.watch(control, &bkDLControl::FileSize, QStringLiteral("FileSize"));
    m_log.watch(control, &bkDLControl::Progress, QStringLiteral("Progress"));
    m_log.watch(control, &bkDLControl::Completed, QStringLiteral("Completed"));
    m_log.watch(control, &bkDLControl::Failed, QStringLiteral("Failed"));
    m_log.watch(control, &bkDLControl::Canceled, QStringLiteral("Canceled"));
}

void tst_bkDLControl::relaysACompletedDownload()
{
    const std::string body(30000, 'z');
    m_server->serve("/norvel.htm", body, "text/html; charset=gb2312");
    const QString url = m_server->url("/norvel.htm");
    m_control->setSourceUrl(url);
    m_control->setSaveFolder(folder());
    m_control->setSaveName(QStringLiteral("norvel.htm"));
    // During Started the address is still the one that was set.
    QString urlDuringStarted;
    connect(m_control.get(), &bkDLControl::Started, this,
            [&] { urlDuringStarted = m_control->SourceUrl(); });

    m_control->StartDownload();
    QCOMPARE(m_log.events().size(), 0);
    QVERIFY(waitFor("Completed"));

    QCOMPARE(m_log.sequence(), QStringLiteral("Started MimeType FileSize Progress Completed"));
    QCOMPARE(urlDuringStarted, url);
    QCOMPARE(m_log.lastArgs(QStringLiteral("MimeType")),
             QVariantList{QStringLiteral("text/html; charset=gb2312")});
    QCOMPARE(m_log.lastArgs(QStringLiteral("FileSize")), QVariantList{qint32(30000)});
    QCOMPARE(m_log.lastArgs(QStringLiteral("Progress")), (QVariantList{1.0f, qint32(30000)}));
    QCOMPARE(m_log.lastArgs(QStringLiteral("Completed")), QVariantList{qint32(30000)});
    QCOMPARE(m_control->SavedFile(),
             QDir::toNativeSeparators(m_dir->filePath(QStringLiteral("norvel.htm"))));
}

void tst_bkDLControl::relaysAFailure()
{
    m_server->serve("/pkg.exe", "<html>gone</html>", "text/html", 404);
    m_control->setSourceUrl(m_server->url("/pkg.exe"));
    m_control->setSaveFolder(folder());
    m_control->setSaveName(QStringLiteral("pkg.exe"));
    m_control->StartDownload();
    QVERIFY(waitFor("Failed"));
    QCOMPARE(m_log.lastArgs(QStringLiteral("Failed")), (QVariantList{qint32(1), qint32(404)}));
    QVERIFY(m_control->SavedFile().isEmpty());
    QCOMPARE(entries(), QStringList());
}

// A package of 5 GiB: the 32-bit events stop at 2147483647, their 64-bit twins, raised right
// after each, carry the count the window shows.
void tst_bkDLControl::relaysCountsPast2GiBInFull()
{
    const long long size = 5LL * 1024 * 1024 * 1024;
    m_server->serve("/pkg.exe", TestServer::Stream::stalling(64 * 1024, size));
    m_log.watch(m_control.get(), &bkDLControl::FileSize64, QStringLiteral("FileSize64"));
    m_log.watch(m_control.get(), &bkDLControl::Progress64, QStringLiteral("Progress64"));
    m_control->setSourceUrl(m_server->url("/pkg.exe"));
    m_control->setSaveFolder(folder());
    m_control->setSaveName(QStringLiteral("pkg.exe"));
    m_control->StartDownload();
    QVERIFY(waitFor("Progress64"));

    // Each twin right after its event; more progress may follow.
    QVERIFY2(m_log.sequence().startsWith(
                 QStringLiteral("Started MimeType FileSize FileSize64 Progress Progress64")),
             qPrintable(m_log.sequence()));
    const qint32 top = std::numeric_limits<qint32>::max();
    QCOMPARE(m_log.lastArgs(QStringLiteral("FileSize")), QVariantList{top});
    QCOMPARE(m_log.lastArgs(QStringLiteral("FileSize64")), QVariantList{qint64(size)});
    const float fraction = m_log.lastArgs(QStringLiteral("Progress")).value(0).toFloat();
    QVERIFY(fraction < 0.001f);
    QCOMPARE(m_log.lastArgs(QStringLiteral("Progress")), (QVariantList{fraction, top}));
    QCOMPARE(m_log.lastArgs(QStringLiteral("Progress64")), (QVariantList{fraction, qint64(size)}));
}

void tst_bkDLControl::relaysACancelAndDrawsTheBar()
{
    // What the screen shows, not a fresh rendering: a progress that forgets to repaint the strip
    // leaves the old picture there.
    const QColor bar = m_control->palette().highlight().color();
    m_control->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_control.get()));
    auto barAt = [&](int x) {
        return m_control->screen()->grabWindow(m_control->winId()).toImage().pixelColor(x, 3) ==
               bar;
    };
    QCOMPARE(m_control->size(), QSize(313, 7));
    QVERIFY(!barAt(1));

    QVERIFY(startStalledDownload());
    QCOMPARE(m_log.lastArgs(QStringLiteral("Progress")), (QVariantList{0.25f, qint32(4000)}));
    QTRY_VERIFY(barAt(70));
    QVERIFY(barAt(1));
    QVERIFY(!barAt(90));
    QVERIFY(!barAt(311));

    m_control->CancelDownload();
    m_control->CancelDownload();
    QVERIFY(waitFor("Canceled"));
    QTest::qWait(50);
    QCOMPARE(m_log.count(QStringLiteral("Canceled")), 1);
    QCOMPARE(m_log.events().constLast().name, QStringLiteral("Canceled"));
    QTRY_VERIFY(!barAt(1));
    QCOMPARE(entries(), QStringList());
}

void tst_bkDLControl::destroyingMidDownloadLeavesNothing()
{
    QVERIFY(startStalledDownload());
    m_log.clear();
    m_control.reset();
    QTest::qWait(50);
    QCOMPARE(m_log.events().size(), 0);
    QCOMPARE(entries(), QStringList());
}

void tst_bkDLControl::heldStartWaitsForRelease_data()
{
    QTest::addColumn<int>("starts");  // StartDownload calls while held
    QTest::addColumn<bool>("cancel"); // CancelDownload before the release
    QTest::addColumn<QString>("events");
    QTest::addColumn<int>("requests");
    QTest::newRow("released") << 1 << false
                              << QStringLiteral("Started MimeType FileSize Progress Completed")
                              << 1;
    QTest::newRow("second start refused")
        << 2 << false << QStringLiteral("Started MimeType FileSize Progress Completed") << 1;
    QTest::newRow("cancelled while held") << 1 << true << QStringLiteral("Canceled") << 0;
}

void tst_bkDLControl::heldStartWaitsForRelease()
{
    QFETCH(int, starts);
    QFETCH(bool, cancel);
    QFETCH(QString, events);
    QFETCH(int, requests);
    m_server->serve("/norvel.htm", std::string(3000, 'z'), "text/html");
    const QString url = m_server->url("/norvel.htm");
    m_control->holdStart();
    m_control->setSourceUrl(url);
    m_control->setSaveFolder(folder());
    m_control->setSaveName(QStringLiteral("norvel.htm"));
    for (int i = 0; i < starts; ++i)
        m_control->StartDownload();
    // What is held is what was asked for, not what the properties say later.
    m_control->setSourceUrl(m_server->url("/elsewhere.htm"));
    m_control->setSaveName(QStringLiteral("elsewhere.htm"));
    if (cancel)
        m_control->CancelDownload();
    QTest::qWait(100);
    QCOMPARE(m_server->totalHits(), 0);
    QCOMPARE(m_log.sequence(), cancel ? events : QString());

    m_control->releaseStart();
    if (!cancel)
        QVERIFY(waitFor("Completed"));
    QTest::qWait(100);
    QCOMPARE(m_log.sequence(), events);
    QCOMPARE(m_server->hits("/norvel.htm"), requests);
    QCOMPARE(m_server->totalHits(), requests);
}

QTEST_MAIN(tst_bkDLControl)
#include "tst_bkdlcontrol.moc"
