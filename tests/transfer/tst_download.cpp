#include "OpenFiles.h"
#include "SignalLog.h"
#include "StartDownload.h"
#include "TestServer.h"
#include "Wine.h"
#include "transfer/CurlMulti.h"
#include "transfer/Download.h"
#include "transfer/DownloadSink.h"
#include "transfer/RetryBudget.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {

std::string randomBytes(int size, quint32 seed)
{
    std::string bytes(static_cast<std::size_t>(size), '\0');
    QRandomGenerator gen(seed);
    for (char &c : bytes)
        c = static_cast<char>(gen.bounded(256));
    return bytes;
}

const std::string errorPage = "<html><body><h1>Error</h1></body></html>";

// One download against a loopback server into a fresh folder, its signals recorded.
struct Fixture
{
    TestServer server;
    QTemporaryDir dir;
    Download download;
    SignalLog log;
    SignalLog retries; // apart, so that the sequences of a download's own events stay whole

    Fixture()
    {
        // Retries without the real waits, which a test has no use for.
        download.setRetryWait(10);
        retries.watch(&download, &Download::retrying, QStringLiteral("retrying"));
        log.watch(&download, &Download::started, QStringLiteral("started"));
        log.watch(&download, &Download::mimeType, QStringLiteral("mimeType"));
        log.watch(&download, &Download::fileSize, QStringLiteral("fileSize"));
        log.watch(&download, &Download::progress, QStringLiteral("progress"));
        log.watch(&download, &Download::completed, QStringLiteral("completed"));
        log.watch(&download, &Download::failed, QStringLiteral("failed"));
        log.watch(&download, &Download::canceled, QStringLiteral("canceled"));
        log.watch(&download, &Download::notModified, QStringLiteral("notModified"));
    }

    QString folder() const { return QDir::toNativeSeparators(dir.path() + QLatin1Char('/')); }
    QString file(const QString &name) const { return dir.filePath(name); }
    // Puts a file of that name into the save folder, as an earlier download would have left it.
    bool putFile(const QString &name, const QByteArray &bytes) const
    {
        QFile out(file(name));
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    }

    int ends() const
    {
        return log.count(QStringLiteral("completed")) + log.count(QStringLiteral("failed")) +
               log.count(QStringLiteral("canceled")) + log.count(QStringLiteral("notModified"));
    }
    // Waits for the end of the download, then a moment more for anything raised after it.
    bool waitForEnd()
    {
        const bool ended = QTest::qWaitFor([this] { return ends() > 0; }, 15000);
        QTest::qWait(50);
        return ended;
    }
    bool waitFor(const char *name, int count = 1)
    {
        return QTest::qWaitFor(
            [this, name, count] { return log.count(QLatin1String(name)) >= count; }, 15000);
    }

    // Files of the folder still held open: an unnamed temporary leaves nothing else behind.
    QStringList openFiles() const { return openFilesIn(dir.path()); }

    // Everything in the folder, hidden temporary files included.
    QStringList entries() const
    {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

// A save side in memory that falls behind every so many bytes and catches up a while later:
// a disk slower than the network, which a test cannot have on demand.
class SlowSink : public DownloadSink
{
public:
    // What the sink saw; the test's, since the download deletes the sink when it ends.
    struct Record
    {
        QByteArray bytes;
        int fellBehind = 0;
        bool behind = false; // now
    };

    // Behind each time another `every` bytes have come, for waitMs (-1: for good).
    SlowSink(Record &record, qint64 every, int waitMs)
        : m_record(record), m_every(every), m_waitMs(waitMs), m_nextFall(every)
    {}

    bool prepare() override { return true; }
    bool append(const char *data, qint64 size) override
    {
        m_size += size;
        if (m_keep)
            m_record.bytes.append(data, size);
        return true;
    }
    bool restart() override
    {
        m_size = 0;
        m_record.bytes.clear();
        return true;
    }
    bool isBehind() const override
    {
        if (!m_record.behind && m_size >= m_nextFall) {
            m_record.behind = true;
            m_nextFall += m_every;
            ++m_record.fellBehind;
            auto *self = const_cast<SlowSink *>(this);
            if (m_waitMs >= 0) {
                QTimer::singleShot(m_waitMs, self, [self] {
                    self->m_record.behind = false;
                    emit self->caughtUp();
                });
            }
        }
        return m_record.behind;
    }
    qint64 size() const override { return m_size; }
    void commit(const QDateTime &, const QByteArray &) override
    {
        QTimer::singleShot(0, this, [this] { emit committed(true); });
    }
    bool discard() override { return false; }
    QString cause() const override { return {}; }
    // Counts the bytes only, for a body too large to keep.
    void countOnly() { m_keep = false; }

private:
    Record &m_record;
    const qint64 m_every;
    const int m_waitMs;
    qint64 m_size = 0;
    bool m_keep = true;
    mutable qint64 m_nextFall;
};

// Sets up the server (and perhaps the folder) for one case; returns the URL to fetch and may
// change the save folder.
using Setup = std::function<QString(Fixture &, QString &folder)>;

// Puts an earlier pkg.exe into the folder, downloads over it what setup serves and waits for the
// download's one end (and a moment more); false when it could not start or did not end.
bool downloadOverEarlierFile(Fixture &f, const Setup &setup)
{
    if (!f.putFile(QStringLiteral("pkg.exe"), "earlier"))
        return false;
    QString folder = f.folder();
    const QString url = setup(f, folder);
    if (!startDownload(f.download, url, folder, QStringLiteral("pkg.exe")))
        return false;
    const bool ended = QTest::qWaitFor([&] { return f.ends() > 0; }, 30000);
    QTest::qWait(50);
    return ended;
}

// The resident memory of this process in KiB, 0 where it cannot be read.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool memoryMeasurable = false; // freed memory is held back on purpose
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool memoryMeasurable = false;
#else
constexpr bool memoryMeasurable = true;
#endif
#else
constexpr bool memoryMeasurable = true;
#endif

} // namespace

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(TestServer::Resource)

class tst_Download : public QObject
{
    Q_OBJECT

private slots:
    void transfer_data();
    void transfer();
    void unsafeNamesAreRefusedBeforeAnyRequest_data();
    void unsafeNamesAreRefusedBeforeAnyRequest();
    void theAddressNeverChoosesTheName_data();
    void theAddressNeverChoosesTheName();
    void cancel_data();
    void cancel();
    void cancelOnceInPlaceCompletes();
    void secondStartWhileRunningIsRefused();
    void earlierFileSurvives_data();
    void earlierFileSurvives();
    void progressIsThrottled();
    void eventLoopTurnsDuringAFastTransfer();
    void destroyingMidDownloadLeavesNothing();
    void saveCaughtUpGoesOnAtOnce();
    void https_data();
    void https();
    void deletedFromItsProgressWhileHeld_data();
    void deletedFromItsProgressWhileHeld();
    void breaks_data();
    void breaks();
    void conditionalFetch_data();
    void conditionalFetch();
    void freshnessOnEveryRequest_data();
    void freshnessOnEveryRequest();
    void hostile_data();
    void hostile();
    void servers_data();
    void servers();
    void givesUpAsTheBudgetSays_data();
    void givesUpAsTheBudgetSays();
};

void tst_Download::transfer_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("savedAs");    // file name in the folder; empty: nothing saved
    QTest::addColumn<QByteArray>("content"); // expected file content
    QTest::addColumn<QString>("events");     // pattern for SignalLog::sequence()
    QTest::addColumn<int>("code");           // of failed(); 0 for success
    QTest::addColumn<int>("httpStatus");     // second argument of failed()

    const std::string body = randomBytes(200 * 1024, 1);
    const QByteArray bodyBytes = QByteArray::fromStdString(body);
    const QString saved = QStringLiteral("pkg.exe");
    const QString success = QStringLiteral("started mimeType fileSize progress completed");
    const QString successNoLength = QStringLiteral("started mimeType progress completed");
    const QString failedAfterStart =
        QStringLiteral("started( mimeType)?( fileSize)?( progress)? failed");
    const QString refusedBeforeStart = QStringLiteral("failed");

    auto streamed = [body](TestServer::Stream s) {
        s.body = body;
        return s;
    };

    QTest::newRow("plain success") << Setup([body](Fixture &f, QString &) {
        f.server.serve("/pkg.exe", body, "application/x-msdownload");
        return f.server.url("/pkg.exe");
    }) << saved << bodyBytes << success
                                   << 0 << 0;

    QTest::newRow("success in pieces") << Setup([streamed](Fixture &f, QString &) {
        TestServer::Stream s = streamed({});
        s.declaredLength = static_cast<long long>(s.body.size());
        s.pieceSize = 16 * 1024;
        f.server.serve("/pkg.exe", s);
        return f.server.url("/pkg.exe");
    }) << saved << bodyBytes << success << 0
                                       << 0;

    QTest::newRow("query and fragment do not count") << Setup([body](Fixture &f, QString &) {
        f.server.serve("/dir/pkg.exe", body);
        return f.server.url("/dir/pkg.exe?version=2&x=/y#part");
    }) << saved << bodyBytes << success << 0 << 0;

    QTest::newRow("folder without trailing separator")
        << Setup([body](Fixture &f, QString &folder) {
               f.server.serve("/pkg.exe", body);
               folder = QDir::toNativeSeparators(f.dir.path());
               return f.server.url("/pkg.exe");
           })
        << saved << bodyBytes << success << 0 << 0;

    QTest::newRow("unknown length, chunked") << Setup([streamed](Fixture &f, QString &) {
        TestServer::Stream s = streamed({});
        s.pieceSize = 50000;
        f.server.serve("/pkg.exe", s);
        return f.server.url("/pkg.exe");
    }) << saved << bodyBytes << successNoLength
                                             << 0 << 0;

    QTest::newRow("unknown length, ends at close") << Setup([streamed](Fixture &f, QString &) {
        TestServer::Stream s = streamed({});
        s.chunked = false;
        s.pieceSize = 50000;
        f.server.serve("/pkg.exe", s);
        return f.server.url("/pkg.exe");
    }) << saved << bodyBytes << successNoLength << 0
                                                   << 0;

    QTest::newRow("404 error page") << Setup([](Fixture &f, QString &) {
        f.server.serve("/pkg.exe", errorPage, "text/html", 404);
        return f.server.url("/pkg.exe");
    }) << QString() << QByteArray() << failedAfterStart
                                    << 1 << 404;

    QTest::newRow("500 error page") << Setup([](Fixture &f, QString &) {
        f.server.serve("/pkg.exe", errorPage, "text/html", 500);
        return f.server.url("/pkg.exe");
    }) << QString() << QByteArray() << failedAfterStart
                                    << 1 << 500;

    QTest::newRow("connection refused") << Setup([](Fixture &, QString &) {
        return QStringLiteral("http://127.0.0.1:%1/pkg.exe").arg(TestServer::deadPort());
    }) << QString() << QByteArray() << QStringLiteral("started failed")
                                        << 1 << 0;

    QTest::newRow("empty body") << Setup([](Fixture &f, QString &) {
        f.server.serve("/pkg.exe", "");
        return f.server.url("/pkg.exe");
    }) << QString() << QByteArray()
                                << QStringLiteral("started mimeType fileSize failed") << 3 << 0;

    QTest::newRow("empty body, unknown length") << Setup([](Fixture &f, QString &) {
        f.server.serve("/pkg.exe", TestServer::Stream{});
        return f.server.url("/pkg.exe");
    }) << QString() << QByteArray() << QStringLiteral("started mimeType failed")
                                                << 3 << 0;

    QTest::newRow("body shorter than Content-Length") << Setup([streamed](Fixture &f, QString &) {
        TestServer::Stream s = streamed({});
        s.declaredLength = static_cast<long long>(s.body.size()) + 1000;
        f.server.serve("/pkg.exe", s);
        return f.server.url("/pkg.exe");
    }) << QString() << QByteArray() << failedAfterStart
                                                      << 1 << 0;

    QTest::newRow("stall") << Setup([](Fixture &f, QString &) {
        const TestServer::Stream s = TestServer::Stream::stalling(500, 1000);
        f.server.serve("/pkg.exe", s);
        f.download.setStallTimeout(300);
        return f.server.url("/pkg.exe");
    }) << QString() << QByteArray()
                           << failedAfterStart << 1 << 0;

    // The stall timer restarts with each piece: only silence fails.
    QTest::newRow("trickle longer than the stall timeout") << Setup([](Fixture &f, QString &) {
        TestServer::Stream s;
        s.body = randomBytes(12 * 1024, 4);
        s.declaredLength = static_cast<long long>(s.body.size());
        s.pieceSize = 1024;
        s.pauseMs = 100;
        f.server.serve("/pkg.exe", s);
        f.download.setStallTimeout(300);
        return f.server.url("/pkg.exe");
    }) << saved << QByteArray::fromStdString(randomBytes(12 * 1024, 4))
                                                           << success << 0 << 0;

    QTest::newRow("stall before the first byte") << Setup([](Fixture &f, QString &) {
        const TestServer::Stream s = TestServer::Stream::stalling(0, 1000);
        f.server.serve("/pkg.exe", s);
        f.download.setStallTimeout(300);
        return f.server.url("/pkg.exe");
    }) << QString() << QByteArray() << QStringLiteral("started mimeType fileSize failed")
                                                 << 1 << 0;

    QTest::newRow("redirect chain") << Setup([body](Fixture &f, QString &) {
        f.server.redirect("/a/pkg.exe", f.server.url("/b/pkg.exe").toStdString(), 301);
        f.server.redirect("/b/pkg.exe", "/c/pkg.exe", 302); // relative
        f.server.redirect("/c/pkg.exe", "../d/pkg.exe", 307);
        f.server.redirect("/d/pkg.exe", "/files/data.bin", 308);
        f.server.serve("/files/data.bin", body);
        return f.server.url("/a/pkg.exe");
    }) << saved << bodyBytes << success
                                    << 0 << 0;

    auto hops = [body](int count) {
        return Setup([body, count](Fixture &f, QString &) {
            for (int i = 0; i < count; ++i) {
                f.server.redirect("/hop" + std::to_string(i) + "/pkg.exe",
                                  "/hop" + std::to_string(i + 1) + "/pkg.exe");
            }
            f.server.serve("/hop" + std::to_string(count) + "/pkg.exe", body);
            return f.server.url("/hop0/pkg.exe");
        });
    };
    QTest::newRow("ten redirects") << hops(10) << saved << bodyBytes << success << 0 << 0;
    QTest::newRow("eleven redirects")
        << hops(11) << QString() << QByteArray() << QStringLiteral("started failed") << 2 << 0;

    QTest::newRow("redirect without Location") << Setup([](Fixture &f, QString &) {
        f.server.route("/pkg.exe", [](const TestServer::Request &, TestServer::Response &res) {
            res.status = 302;
            res.setContent("moved, but not said where", "text/plain");
        });
        return f.server.url("/pkg.exe");
    }) << QString() << QByteArray() << QStringLiteral("started failed")
                                               << 2 << 0;

    QTest::newRow("redirect loop") << Setup([](Fixture &f, QString &) {
        f.server.redirect("/pkg.exe", "/pkg.exe");
        return f.server.url("/pkg.exe");
    }) << QString() << QByteArray() << QStringLiteral("started failed")
                                   << 2 << 0;

    for (const char *target : {"ftp://127.0.0.1/pkg.exe", "file:///etc/hostname"}) {
        QTest::addRow("redirect to %s", target) << Setup([target](Fixture &f, QString &) {
            f.server.redirect("/pkg.exe", target);
            return f.server.url("/pkg.exe");
        }) << QString() << QByteArray() << QStringLiteral("started failed")
                                                << 2 << 0;
    }

    QTest::newRow("missing save folder") << Setup([body](Fixture &f, QString &folder) {
        f.server.serve("/pkg.exe", body);
        folder =
            QDir::toNativeSeparators(f.dir.filePath(QStringLiteral("missing")) + QLatin1Char('/'));
        return f.server.url("/pkg.exe");
    }) << QString() << QByteArray() << refusedBeforeStart
                                         << 4 << 0;

    QTest::newRow("save folder is a file") << Setup([body](Fixture &f, QString &folder) {
        f.server.serve("/pkg.exe", body);
        QFile file(f.dir.filePath(QStringLiteral("plain")));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot create the file");
        folder = QDir::toNativeSeparators(file.fileName() + QLatin1Char('/'));
        return f.server.url("/pkg.exe");
    }) << QString() << QByteArray() << refusedBeforeStart
                                           << 4 << 0;

    QTest::newRow("target is a folder") << Setup([body](Fixture &f, QString &) {
        f.server.serve("/pkg.exe", body);
        QDir(f.dir.path()).mkdir(QStringLiteral("pkg.exe"));
        return f.server.url("/pkg.exe");
    }) << QString() << QByteArray() << refusedBeforeStart
                                        << 4 << 0;
}

void tst_Download::transfer()
{
    QFETCH(Setup, setup);
    QFETCH(QString, savedAs);
    QFETCH(QByteArray, content);
    QFETCH(QString, events);
    QFETCH(int, code);
    QFETCH(int, httpStatus);

    Fixture f;
    QString folder = f.folder();
    const QString url = setup(f, folder);
    const QStringList before = f.entries();

    QVERIFY(startDownload(f.download, url, folder, QStringLiteral("pkg.exe")));
    QCOMPARE(f.log.events().size(), 0); // nothing from inside start()
    QVERIFY(f.waitForEnd());

    const QRegularExpression pattern(QRegularExpression::anchoredPattern(events));
    QVERIFY2(pattern.match(f.log.sequence()).hasMatch(), qPrintable(f.log.sequence()));
    QCOMPARE(f.ends(), 1);
    QVERIFY(!f.download.isRunning());

    if (code != 0) {
        QCOMPARE(f.log.lastArgs(QStringLiteral("failed")),
                 (QVariantList{qint32(code), qint32(httpStatus)}));
        QCOMPARE(f.entries(), before); // no file, no leftover temporary file
        QCOMPARE(f.openFiles(), QStringList());
        QVERIFY(f.download.savedFile().isEmpty());
        return;
    }

    const qint64 size = content.size();
    QFile file(f.file(savedAs));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == content);
    QCOMPARE(f.entries(), before + QStringList{savedAs});
    QCOMPARE(f.download.savedFile(), QDir::toNativeSeparators(f.file(savedAs)));
    QCOMPARE(f.log.lastArgs(QStringLiteral("completed")), QVariantList{size});
    // The last progress is the whole body, and the one before it is not.
    QCOMPARE(f.log.lastArgs(QStringLiteral("progress")), (QVariantList{size, size}));
    int whole = 0;
    for (const SignalLog::Event &e : f.log.events()) {
        if (e.name == QLatin1String("progress"))
            whole += e.args.at(0).toLongLong() == e.args.at(1).toLongLong() ? 1 : 0;
    }
    QCOMPARE(whole, 1);
    if (f.log.count(QStringLiteral("fileSize")))
        QCOMPARE(f.log.lastArgs(QStringLiteral("fileSize")), QVariantList{size});
}

void tst_Download::unsafeNamesAreRefusedBeforeAnyRequest_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("existing"); // a file of the user's has that name already
    QTest::addColumn<bool>("self");     // the running program as the name, in its own folder

    const char *const names[] = {
        "",
        "..",
        "a/b",
        "a\\b",
        "c:pkg",
        "pkg\n",
        "pkg.",
        "pkg ",
        "CON",
        "nul.txt",
        "lpt9.tar.gz",
        "a?b",
        "norvel-dl",
        "norvel-dl.exe",
        "qt.conf",
        "norvel-dl-window.so",
        "Norvel-DL-Window.dll",
        "libQt6Core.so.6",
    };
    for (const char *name : names)
        QTest::newRow(name) << QString::fromLatin1(name) << false << false;
    QTest::newRow("hidden file") << QStringLiteral(".hidden.exe") << false << false;
    QTest::newRow("existing .bashrc untouched") << QStringLiteral(".bashrc") << true << false;
    QTest::newRow("existing window module untouched")
        << QStringLiteral("norvel-dl-window.so") << true << false;
    QTest::newRow("the running program") << QString() << false << true;
}

void tst_Download::unsafeNamesAreRefusedBeforeAnyRequest()
{
    QFETCH(QString, name);
    QFETCH(bool, existing);
    QFETCH(bool, self);
    Fixture f;
    f.server.serve("/files/pkg.exe", "payload");
    QString folder = f.folder();
    const QByteArray mine = "export PATH=$HOME/bin:$PATH\n";
    if (existing)
        QVERIFY(f.putFile(name, mine));
    if (self) {
        const QFileInfo program(QCoreApplication::applicationFilePath());
        folder = program.absolutePath();
        name = program.fileName();
    }
    const QStringList before = f.entries();

    QVERIFY(startDownload(f.download, f.server.url("/files/pkg.exe"), folder, name));
    QVERIFY(f.waitForEnd());
    QCOMPARE(f.log.sequence(), QStringLiteral("failed"));
    QCOMPARE(f.log.lastArgs(QStringLiteral("failed")),
             (QVariantList{qint32(Download::SaveError), qint32(0)}));
    QCOMPARE(f.server.totalHits(), 0);
    QCOMPARE(f.entries(), before);
    if (existing) {
        QFile file(f.file(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), mine);
    }
}

// Whatever the address ends in (a page can make it end anywhere), the file gets the name the
// caller gave.
void tst_Download::theAddressNeverChoosesTheName_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("hidden file in the path, name in the query") << QStringLiteral("/.bashrc");
    QTest::newRow("window module in the path") << QStringLiteral("/norvel-dl-window.so");
    QTest::newRow("path ends in a slash") << QStringLiteral("/files/");
    QTest::newRow("a script's address") << QStringLiteral("/get.php");
}

void tst_Download::theAddressNeverChoosesTheName()
{
    QFETCH(QString, path);
    Fixture f;
    f.server.serve(path.toStdString(), "payload");

    QVERIFY(startDownload(f.download,
                          f.server.url(path.toStdString()) + QStringLiteral("?Xav2009.exe"),
                          f.folder(), QStringLiteral("Xav2009.exe")));
    QVERIFY(f.waitForEnd());
    QCOMPARE(f.log.lastArgs(QStringLiteral("completed")), QVariantList{qint64(7)});
    QCOMPARE(f.entries(), QStringList{QStringLiteral("Xav2009.exe")});
    QCOMPARE(f.download.savedFile(),
             QDir::toNativeSeparators(f.file(QStringLiteral("Xav2009.exe"))));
}

void tst_Download::cancel_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<int>("cancels");
    QTest::newRow("before it starts") << QStringLiteral("now") << 1;
    QTest::newRow("before the first byte") << QStringLiteral("started") << 1;
    QTest::newRow("mid-body") << QStringLiteral("progress") << 1;
    QTest::newRow("twice") << QStringLiteral("progress") << 2;
}

void tst_Download::cancel()
{
    QFETCH(QString, when);
    QFETCH(int, cancels);

    Fixture f;
    const TestServer::Stream s =
        TestServer::Stream::stalling(when == QLatin1String("progress") ? 1000 : 0, 4000);
    f.server.serve("/pkg.exe", s);

    QVERIFY(
        startDownload(f.download, f.server.url("/pkg.exe"), f.folder(), QStringLiteral("pkg.exe")));
    if (when != QLatin1String("now"))
        QVERIFY(f.waitFor(qPrintable(when)));
    const int eventsBefore = f.log.events().size();
    for (int i = 0; i < cancels; ++i)
        f.download.cancel();
    QCOMPARE(f.log.events().size(), eventsBefore); // raised later, from the event loop
    QVERIFY(!f.download.isRunning());
    QVERIFY(f.waitForEnd());

    QCOMPARE(f.log.count(QStringLiteral("canceled")), 1);
    QCOMPARE(f.log.events().constLast().name, QStringLiteral("canceled"));
    QCOMPARE(f.ends(), 1);
    QCOMPARE(f.entries(), QStringList());
    QCOMPARE(f.openFiles(), QStringList());

    // Nothing running now: a cancel is ignored, and a new download works.
    f.download.cancel();
    f.server.serve("/next.exe", "next");
    f.log.clear();
    QVERIFY(startDownload(f.download, f.server.url("/next.exe"), f.folder(),
                          QStringLiteral("next.exe")));
    QVERIFY(f.waitForEnd());
    QCOMPARE(f.log.sequence(), QStringLiteral("started mimeType fileSize progress completed"));
}

// A cancel that comes when the file is in place but the download has yet to hear of it is too
// late: the download completes instead, and the new file stays.
void tst_Download::cancelOnceInPlaceCompletes()
{
    Fixture f;
    QVERIFY(f.putFile(QStringLiteral("pkg.exe"), "the earlier file"));
    f.server.serve("/pkg.exe", "payload");
    auto sink = std::make_unique<SaveSink>(f.folder(), QStringLiteral("pkg.exe"));
    // Connected before the download connects itself, so this runs first.
    bool placed = false;
    connect(sink.get(), &SaveSink::committed, this, [&](bool ok) {
        placed = ok;
        f.download.cancel();
    });

    QVERIFY(f.download.start(f.server.url("/pkg.exe"), std::move(sink)));
    QVERIFY(f.waitForEnd());
    QVERIFY(placed);
    QCOMPARE(f.log.sequence(), QStringLiteral("started mimeType fileSize progress completed"));
    QCOMPARE(f.log.lastArgs(QStringLiteral("completed")), QVariantList{qint64(7)});
    QCOMPARE(f.download.savedFile(), QDir::toNativeSeparators(f.file(QStringLiteral("pkg.exe"))));
    QCOMPARE(f.entries(), QStringList{QStringLiteral("pkg.exe")});
    QCOMPARE(f.openFiles(), QStringList());
    QFile file(f.file(QStringLiteral("pkg.exe")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("payload"));
}

void tst_Download::secondStartWhileRunningIsRefused()
{
    Fixture f;
    const TestServer::Stream s = TestServer::Stream::stalling(1000, 4000);
    f.server.serve("/pkg.exe", s);
    f.server.serve("/other.exe", "other");

    QVERIFY(
        startDownload(f.download, f.server.url("/pkg.exe"), f.folder(), QStringLiteral("pkg.exe")));
    QVERIFY(!startDownload(f.download, f.server.url("/other.exe"), f.folder(),
                           QStringLiteral("other.exe"))); // not yet begun
    QVERIFY(f.waitFor("progress"));
    QVERIFY(!startDownload(f.download, f.server.url("/other.exe"), f.folder(),
                           QStringLiteral("other.exe"))); // mid-body
    QTest::qWait(100);

    QCOMPARE(f.log.sequence(), QStringLiteral("started mimeType fileSize progress"));
    QCOMPARE(f.log.count(QStringLiteral("started")), 1);
    QCOMPARE(f.server.hits("/pkg.exe"), 1);
    QCOMPARE(f.server.hits("/other.exe"), 0);
    f.download.cancel();
    QVERIFY(f.waitForEnd());
}

void tst_Download::earlierFileSurvives_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("404") << QStringLiteral("404");
    QTest::newRow("short body") << QStringLiteral("short");
    QTest::newRow("cancel mid-body") << QStringLiteral("cancel");
}

void tst_Download::earlierFileSurvives()
{
    QFETCH(QString, ending);
    Fixture f;
    const QByteArray earlier("the earlier file");
    QVERIFY(f.putFile(QStringLiteral("pkg.exe"), earlier));
    TestServer::Stream s;
    s.body = randomBytes(100000, 2);
    s.declaredLength = 200000;
    s.stallAfterBody = ending == QLatin1String("cancel");
    if (ending == QLatin1String("404"))
        f.server.serve("/pkg.exe", errorPage, "text/html", 404);
    else
        f.server.serve("/pkg.exe", s);

    QVERIFY(
        startDownload(f.download, f.server.url("/pkg.exe"), f.folder(), QStringLiteral("pkg.exe")));
    if (ending == QLatin1String("cancel")) {
        QVERIFY(f.waitFor("progress"));
        f.download.cancel();
    }
    QVERIFY(f.waitForEnd());
    QCOMPARE(f.log.count(QStringLiteral("completed")), 0);

    QCOMPARE(f.entries(), QStringList{QStringLiteral("pkg.exe")});
    QCOMPARE(f.openFiles(), QStringList());
    QFile file(f.file(QStringLiteral("pkg.exe")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), earlier);
}

void tst_Download::progressIsThrottled()
{
    Fixture f;
    const int pieces = 40;
    TestServer::Stream s;
    s.body = randomBytes(pieces * 2048, 3);
    s.declaredLength = static_cast<long long>(s.body.size());
    s.pieceSize = 2048;
    s.pauseMs = 20;
    f.server.serve("/pkg.exe", s);

    QVERIFY(
        startDownload(f.download, f.server.url("/pkg.exe"), f.folder(), QStringLiteral("pkg.exe")));
    QVERIFY(f.waitForEnd());
    QCOMPARE(f.log.sequence(), QStringLiteral("started mimeType fileSize progress completed"));
    // About 800 ms of body at no more than ten a second, and the final one.
    const int progress = f.log.count(QStringLiteral("progress"));
    QVERIFY2(progress >= 2 && progress <= pieces / 2, qPrintable(QString::number(progress)));
    const qint64 size = static_cast<qint64>(s.body.size());
    QCOMPARE(f.log.lastArgs(QStringLiteral("progress")), (QVariantList{size, size}));
}

// However much a fast server has put into the socket, one call into curl takes at most
// CurlMulti::TurnBytes of the body before the event loop turns again: the window stays live.
void tst_Download::eventLoopTurnsDuringAFastTransfer()
{
    Fixture f;
    const long long size = 64LL << 20;
    f.server.serveGenerated("/pkg.exe", size);

    qint64 last = 0;
    qint64 most = 0;
    bool held = false;
    QTimer ticker;
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = f.download.bytesReceived();
        most = qMax(most, now - last);
        last = now;
        if (!held && now > 0) {
            // Once, the loop is held long enough for the server to fill every buffer on the
            // way, as a busy machine would hold it.
            held = true;
            QThread::msleep(300);
            last = f.download.bytesReceived();
        }
    });
    ticker.start();
    QVERIFY(
        startDownload(f.download, f.server.url("/pkg.exe"), f.folder(), QStringLiteral("pkg.exe")));
    QVERIFY(QTest::qWaitFor([&] { return f.ends() > 0; }, 60000));
    ticker.stop();
    QCOMPARE(f.log.count(QStringLiteral("completed")), 1);
    // A turn may hold a call that reads on and the rest of the one before it, never the tens
    // of megabytes the socket had.
    QVERIFY2(most <= qint64(2 * CurlMulti::TurnBytes),
             qPrintable(QStringLiteral("%1 bytes between two turns").arg(most)));
}

void tst_Download::destroyingMidDownloadLeavesNothing()
{
    Fixture f;
    const TestServer::Stream s = TestServer::Stream::stalling(1000, 4000);
    f.server.serve("/pkg.exe", s);

    auto *download = new Download;
    SignalLog log;
    log.watch(download, &Download::failed, QStringLiteral("failed"));
    log.watch(download, &Download::canceled, QStringLiteral("canceled"));
    log.watch(download, &Download::progress, QStringLiteral("progress"));
    QVERIFY(
        startDownload(*download, f.server.url("/pkg.exe"), f.folder(), QStringLiteral("pkg.exe")));
    QVERIFY(QTest::qWaitFor([&] { return log.count(QStringLiteral("progress")) > 0; }, 15000));
    log.clear();
    delete download;
    QTest::qWait(50);
    QCOMPARE(log.events().size(), 0);
    QCOMPARE(f.entries(), QStringList());
    QCOMPARE(f.openFiles(), QStringList());
}

// A save that fell behind and caught up lets the same request go on at once: no byte lost, no
// second request, no retry.
void tst_Download::saveCaughtUpGoesOnAtOnce()
{
    Fixture f;
    const std::string body = randomBytes(1024 * 1024, 12);
    f.server.serve("/pkg.exe", body);
    SlowSink::Record record;

    QVERIFY(f.download.start(f.server.url("/pkg.exe"),
                             std::make_unique<SlowSink>(record, 256 * 1024, 100)));
    QVERIFY(f.waitForEnd());
    QCOMPARE(f.log.sequence(), QStringLiteral("started mimeType fileSize progress completed"));
    QVERIFY(record.fellBehind >= 3);
    QVERIFY(record.bytes == QByteArray::fromStdString(body));
    QCOMPARE(f.server.hits("/pkg.exe"), 1);
    QCOMPARE(f.retries.count(QStringLiteral("retrying")), 0);
}

// Over TLS, from the test's own https server, which only this download is told to trust.
void tst_Download::https_data()
{
    QTest::addColumn<QString>("start"); // "https" or "http": the server asked first
    QTest::addColumn<bool>("redirect"); // that server sends the download to the other one
    QTest::addColumn<bool>("trusted");  // the test authority is trusted
    QTest::addColumn<int>("code");      // of failed(); 0 for completed
    QTest::addColumn<QString>("cause"); // failureCause() of a failure starts with it
    QTest::addColumn<int>("plainHits"); // requests the http server got

    QTest::newRow("https download completes")
        << QStringLiteral("https") << false << true << 0 << QString() << 0;
    QTest::newRow("http to https: followed")
        << QStringLiteral("http") << true << true << 0 << QString() << 1;
    QTest::newRow("https to http: refused")
        << QStringLiteral("https") << true << true << int(Download::Redirect)
        << QStringLiteral("redirect from https to http") << 0;
    QTest::newRow("an authority not trusted: refused")
        << QStringLiteral("https") << false << false << int(Download::CannotDownload) << QString()
        << 0;
}

void tst_Download::https()
{
    QFETCH(QString, start);
    QFETCH(bool, redirect);
    QFETCH(bool, trusted);
    QFETCH(int, code);
    QFETCH(QString, cause);
    QFETCH(int, plainHits);

    if (!TestServer::tlsUnavailable().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no https server: ") + TestServer::tlsUnavailable()));
    Fixture f;
    TestServer tls(TestServer::Transport::Tls);
    const std::string body = randomBytes(300 * 1024, 13);
    TestServer &first = start == QLatin1String("https") ? tls : f.server;
    TestServer &other = start == QLatin1String("https") ? f.server : tls;
    if (redirect)
        first.redirect("/pkg.exe", other.url("/files/pkg.exe").toStdString());
    else
        first.serve("/pkg.exe", body);
    other.serve("/files/pkg.exe", body);
    if (trusted)
        f.download.setCertificateAuthorityFile(TestServer::certificateAuthorityFile());

    QVERIFY(
        startDownload(f.download, first.url("/pkg.exe"), f.folder(), QStringLiteral("pkg.exe")));
    QVERIFY(f.waitForEnd());
    QCOMPARE(f.ends(), 1);
    QCOMPARE(f.server.totalHits(), plainHits);
    if (code != 0) {
        QCOMPARE(f.log.lastArgs(QStringLiteral("failed")), (QVariantList{code, 0}));
        QVERIFY2(f.download.failureCause().startsWith(cause),
                 qPrintable(f.download.failureCause()));
        QCOMPARE(f.entries(), QStringList());
        return;
    }
    QCOMPARE(f.log.events().constLast().name, QStringLiteral("completed"));
    QFile file(f.file(QStringLiteral("pkg.exe")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == QByteArray::fromStdString(body));
}

// A slot may delete the download while its transfer is held: by curl for the next turn (a call
// that took its share of a fast body), or paused until the save catches up. The held transfer
// goes with it, and curl is never handed the freed handle. Run under ASan too.
void tst_Download::deletedFromItsProgressWhileHeld_data()
{
    QTest::addColumn<bool>("saveBehind"); // held for the save, else for the next turn

    QTest::newRow("held for the next turn") << false;
    QTest::newRow("paused until the save catches up") << true;
}

void tst_Download::deletedFromItsProgressWhileHeld()
{
    QFETCH(bool, saveBehind);

    TestServer server;
    server.serveGenerated("/pkg.exe", 1LL << 30, "application/octet-stream");
    SlowSink::Record record;
    // Behind for good after 4 MiB, or never.
    auto sink = std::make_unique<SlowSink>(record, saveBehind ? 4LL << 20 : 1LL << 40, -1);
    sink->countOnly();

    auto *download = new Download;
    bool deleted = false;
    int heldAfter = -1;
    connect(download, &Download::progress, this, [&] {
        CurlMulti *multi = CurlMulti::instance();
        if (deleted)
            return;
        if (saveBehind ? !record.behind : multi->heldTransfers() == 0) {
            // A busy window: the server fills the socket meanwhile, and the next call into
            // curl, a progress report later, has more than its share to read.
            QThread::msleep(150);
            return;
        }
        deleted = true;
        delete download;
        heldAfter = multi->heldTransfers();
    });
    QVERIFY(download->start(server.url("/pkg.exe"), std::move(sink)));
    QVERIFY(QTest::qWaitFor([&] { return deleted; }, 60000));
    QCOMPARE(heldAfter, 0);
    // The turn a held transfer would have been taken up again.
    QTest::qWait(100);
}

void tst_Download::breaks_data()
{
    QTest::addColumn<TestServer::Resource>("resource");
    QTest::addColumn<QStringList>("ranges");   // Range header of each request, in order
    QTest::addColumn<QVariantList>("retries"); // argument of each retrying()
    QTest::addColumn<int>("code");             // of failed(); 0: completed, -1: cancelled
    QTest::addColumn<bool>("redirected");      // reached through a redirect

    const std::string body = randomBytes(300000, 4);
    auto resource = [body](std::map<long long, long long> cuts) {
        TestServer::Resource r;
        r.body = body;
        r.cuts = std::move(cuts);
        return r;
    };
    const QString whole;
    const QString rest1 = QStringLiteral("bytes=100000-");
    const QString rest2 = QStringLiteral("bytes=200000-");
    const QVariantList from1{qint64(100000)};
    const QVariantList fromStart{qint64(0)};

    QTest::newRow("cut once, resumed")
        << resource({{0, 100000}}) << QStringList{whole, rest1} << from1 << 0 << false;
    QTest::newRow("cut twice, resumed twice")
        << resource({{0, 100000}, {100000, 200000}}) << QStringList{whole, rest1, rest2}
        << QVariantList{qint64(100000), qint64(200000)} << 0 << false;
    {
        TestServer::Resource r = resource({{0, 100000}});
        r.stallAtCut = true;
        QTest::newRow("stalled, resumed") << r << QStringList{whole, rest1} << from1 << 0 << false;
    }
    {
        TestServer::Resource r = resource({{0, 100000}});
        r.etags = {""};
        r.lastModified = {"Sat, 12 Dec 2026 10:00:00 GMT"};
        QTest::newRow("Last-Modified alone, resumed")
            << r << QStringList{whole, rest1} << from1 << 0 << false;
    }
    {
        TestServer::Resource r = resource({{0, 100000}});
        r.etags = {"W/\"v1\""};
        QTest::newRow("weak ETag alone: starts again")
            << r << QStringList{whole, whole} << fromStart << 0 << false;
    }
    {
        TestServer::Resource r = resource({{0, 100000}});
        r.acceptRanges = false;
        QTest::newRow("no Accept-Ranges: starts again")
            << r << QStringList{whole, whole} << fromStart << 0 << false;
    }
    {
        TestServer::Resource r = resource({{0, 100000}});
        r.honourRange = false;
        QTest::newRow("Range ignored: starts again")
            << r << QStringList{whole, rest1} << from1 << 0 << false;
    }
    {
        TestServer::Resource r = resource({{0, 100000}});
        r.etags = {"\"v1\"", "\"v2\""};
        QTest::newRow("validator changed: starts again")
            << r << QStringList{whole, rest1} << from1 << 0 << false;
    }
    {
        TestServer::Resource r = resource({{0, 100000}});
        r.contentRangeShift = 1;
        QTest::newRow("Content-Range does not fit: starts again")
            << r << QStringList{whole, rest1, whole} << QVariantList{qint64(100000), qint64(0)} << 0
            << false;
    }
    {
        // The first attempt brings bytes; the five after it bring none.
        TestServer::Resource r = resource({{0, 100000}, {100000, 100000}});
        r.cutAlways = true;
        QStringList ranges{whole};
        QVariantList retries;
        for (int i = 0; i < RetryBudget::MaxFruitlessAttempts; ++i) {
            ranges << rest1;
            retries << qint64(100000);
        }
        QTest::newRow("cut at the same byte every time: gives up")
            << r << ranges << retries << 1 << false;
    }
    {
        // A chunked body has no length to resume against: cut before its last chunk, it starts
        // again, and the second body ends with its last chunk.
        TestServer::Resource r = resource({{0, 256 * 1024}});
        r.body = randomBytes(1024 * 1024, 5);
        r.chunked = true;
        QTest::newRow("chunked, cut at 256 KiB: starts again")
            << r << QStringList{whole, whole} << fromStart << 0 << false;
    }
    QTest::newRow("cut after a redirect, resumed where it led")
        << resource({{0, 100000}}) << QStringList{whole, rest1} << from1 << 0 << true;
    QTest::newRow("cancel while waiting to retry")
        << resource({{0, 100000}}) << QStringList{whole} << from1 << -1 << false;
}

// A transfer that breaks off: the download asks again as the server's answers allow, and the
// user sees one download all the same.
void tst_Download::breaks()
{
    QFETCH(TestServer::Resource, resource);
    QFETCH(QStringList, ranges);
    QFETCH(QVariantList, retries);
    QFETCH(int, code);
    QFETCH(bool, redirected);

    Fixture f;
    const QByteArray earlier("the earlier file");
    QVERIFY(f.putFile(QStringLiteral("pkg.exe"), earlier));
    const std::string path = redirected ? "/files/pkg.exe" : "/pkg.exe";
    f.server.serve(path, resource);
    if (redirected)
        f.server.redirect("/pkg.exe", path);
    // Breaks other than a stall must be seen at once, not when the stall timer fires.
    f.download.setStallTimeout(resource.stallAtCut ? 300 : 60000);
    if (code == -1)
        f.download.setRetryWait(60000); // long enough to cancel in
    QVERIFY(
        startDownload(f.download, f.server.url("/pkg.exe"), f.folder(), QStringLiteral("pkg.exe")));
    if (code == -1) {
        QVERIFY(QTest::qWaitFor([&] { return f.retries.count(QStringLiteral("retrying")) > 0; },
                                15000));
        f.download.cancel();
    }
    QVERIFY(f.waitForEnd());

    // One download: started and fileSize once, one end, progress never back but once to 0.
    QCOMPARE(f.log.count(QStringLiteral("started")), 1);
    QVERIFY(f.log.count(QStringLiteral("fileSize")) <= 1);
    QCOMPARE(f.ends(), 1);
    qint64 last = -1;
    int wentBack = 0;
    for (const SignalLog::Event &e : f.log.events()) {
        if (e.name != QLatin1String("progress"))
            continue;
        const qint64 received = e.args.at(0).toLongLong();
        if (received < last) {
            QCOMPARE(received, qint64(0));
            ++wentBack;
        }
        last = received;
    }
    QVERIFY(wentBack <= 1);

    QVariantList froms;
    for (const SignalLog::Event &e : f.retries.events())
        froms << e.args.at(0);
    QCOMPARE(froms, retries);
    // Every request the server saw, in order: one per attempt.
    const std::vector<std::string> requests = f.server.requestHeader(path, "Range");
    const std::vector<std::string> ifRanges = f.server.requestHeader(path, "If-Range");
    // Attempts after the first go straight to where the redirect led.
    QCOMPARE(f.server.hits("/pkg.exe"), redirected ? 1 : int(requests.size()));
    QStringList asked;
    for (const std::string &range : requests)
        asked << QString::fromStdString(range);
    QVERIFY2(asked == ranges, qPrintable(asked.join(QLatin1Char(','))));
    // Every resumed request names the validator of the file it continues.
    const std::string etag = resource.etags.front();
    const std::string validator =
        etag.empty() || etag.rfind("W/", 0) == 0
            ? (resource.lastModified.empty() ? std::string() : resource.lastModified.front())
            : etag;
    for (std::size_t i = 0; i < requests.size(); ++i)
        QCOMPARE(ifRanges[i], requests[i].empty() ? std::string() : validator);

    QCOMPARE(f.entries(), QStringList{QStringLiteral("pkg.exe")}); // no temporary file left
    QFile file(f.file(QStringLiteral("pkg.exe")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    if (code == 0) {
        QCOMPARE(f.log.events().constLast().name, QStringLiteral("completed"));
        QVERIFY(file.readAll() == QByteArray::fromStdString(resource.body));
    } else {
        QCOMPARE(file.readAll(), earlier);
        if (code > 0)
            QCOMPARE(f.log.lastArgs(QStringLiteral("failed")), (QVariantList{code, 0}));
        else
            QCOMPARE(f.log.count(QStringLiteral("canceled")), 1);
    }
}

void tst_Download::conditionalFetch_data()
{
    QTest::addColumn<bool>("ask");       // setIfModifiedSince() with the server's own time
    QTest::addColumn<bool>("changed");   // the server's file is newer than that
    QTest::addColumn<QString>("events"); // SignalLog::sequence()
    QTest::addColumn<bool>("replaced");  // the earlier file was replaced

    QTest::newRow("asked, unchanged: 304, file kept")
        << true << false << QStringLiteral("started notModified") << false;
    QTest::newRow("asked, changed: downloaded")
        << true << true << QStringLiteral("started mimeType fileSize progress completed") << true;
    // The window never asks: a 304 it did not ask for stays a failure.
    QTest::newRow("not asked, 304 anyway: failure")
        << false << false << QStringLiteral("started failed") << false;
}

void tst_Download::conditionalFetch()
{
    QFETCH(bool, ask);
    QFETCH(bool, changed);
    QFETCH(QString, events);
    QFETCH(bool, replaced);

    const QDateTime serverTime(QDate(2026, 12, 12), QTime(8, 0), Qt::UTC);
    const std::string lastModified = "Sat, 12 Dec 2026 08:00:00 GMT";
    Fixture f;
    std::string asked;
    f.server.route("/pkg.exe", [&](const TestServer::Request &req, TestServer::Response &res) {
        asked = req.header("If-Modified-Since");
        res.setHeader("Last-Modified", changed ? "Sun, 13 Dec 2026 08:00:00 GMT" : lastModified);
        if (changed)
            res.setContent("new", "application/octet-stream");
        else
            res.status = 304;
    });
    QVERIFY(f.putFile(QStringLiteral("pkg.exe"), "old"));
    QFile earlier(f.file(QStringLiteral("pkg.exe")));

    if (ask)
        f.download.setIfModifiedSince(serverTime);
    QVERIFY(
        startDownload(f.download, f.server.url("/pkg.exe"), f.folder(), QStringLiteral("pkg.exe")));
    QVERIFY(f.waitForEnd());

    QCOMPARE(f.log.sequence(), events);
    QCOMPARE(asked, ask ? lastModified : std::string());
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), replaced ? QByteArray("new") : QByteArray("old"));
    QCOMPARE(f.entries(), QStringList{QStringLiteral("pkg.exe")});
    QCOMPARE(f.download.lastModified(), changed ? serverTime.addDays(1) : serverTime);
}

void tst_Download::freshnessOnEveryRequest_data()
{
    QTest::addColumn<TestServer::Resource>("resource");
    QTest::addColumn<bool>("reload");        // setFreshness(Reload) before the first download
    QTest::addColumn<int>("downloads");      // one after the other, set only before the first
    QTest::addColumn<QStringList>("ranges"); // Range of each request, runs of repeats as one

    TestServer::Resource whole;
    whole.body = randomBytes(300000, 6);
    TestServer::Resource cut = whole;
    cut.cuts = {{0, 100000}};
    // Ended by closing, from a server that offers ranges: the end is asked about.
    TestServer::Resource unknownLength = whole;
    unknownLength.endsAtClose = true;
    const QString first;
    const QString rest = QStringLiteral("bytes=100000-");
    const QString afterEnd = QStringLiteral("bytes=300000-");

    QTest::newRow("revalidate unless set") << whole << false << 1 << QStringList{first};
    QTest::newRow("reload") << whole << true << 1 << QStringList{first};
    QTest::newRow("revalidate, cut: the resumed request too")
        << cut << false << 1 << QStringList{first, rest};
    QTest::newRow("reload, cut: the resumed request too")
        << cut << true << 1 << QStringList{first, rest};
    QTest::newRow("reload, no length: the question about the end too")
        << unknownLength << true << 1 << QStringList{first, afterEnd};
    QTest::newRow("reload stays for the next download") << whole << true << 2 << QStringList{first};
}

// What each request asks of a cache on the way: the server's word (max-age=0), or the server's
// file whatever the cache holds (no-cache, and Pragma for HTTP/1.0 caches).
void tst_Download::freshnessOnEveryRequest()
{
    QFETCH(TestServer::Resource, resource);
    QFETCH(bool, reload);
    QFETCH(int, downloads);
    QFETCH(QStringList, ranges);

    Fixture f;
    f.server.serve("/pkg.exe", resource);
    if (reload)
        f.download.setFreshness(Freshness::Reload);
    for (int i = 1; i <= downloads; ++i) {
        QVERIFY(startDownload(f.download, f.server.url("/pkg.exe"), f.folder(),
                              QStringLiteral("pkg.exe")));
        QVERIFY(f.waitFor("completed", i));
    }

    const std::vector<std::string> asked = f.server.requestHeader("/pkg.exe", "Range");
    QStringList seen;
    for (const std::string &range : asked) {
        if (seen.isEmpty() || seen.constLast() != QString::fromStdString(range))
            seen << QString::fromStdString(range);
    }
    QCOMPARE(seen, ranges);
    QVERIFY(asked.size() >= std::size_t(downloads));
    const std::string cacheControl = reload ? "no-cache" : "max-age=0";
    const std::string pragma = reload ? "no-cache" : "";
    const std::vector<std::string> ifRanges = f.server.requestHeader("/pkg.exe", "If-Range");
    const std::vector<std::string> cacheControls =
        f.server.requestHeader("/pkg.exe", "Cache-Control");
    const std::vector<std::string> pragmas = f.server.requestHeader("/pkg.exe", "Pragma");
    for (std::size_t i = 0; i < asked.size(); ++i) {
        QCOMPARE(cacheControls[i], cacheControl);
        QCOMPARE(pragmas[i], pragma);
        // A resumed request keeps its If-Range beside them.
        if (!asked[i].empty() && resource.cuts.count(0))
            QCOMPARE(ifRanges[i], resource.etags.front());
    }
}

void tst_Download::hostile_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<qint64>("cancelAt");    // bytes received before a cancel; 0: none
    QTest::addColumn<QString>("end");        // completed, failed or canceled
    QTest::addColumn<int>("code");           // of failed()
    QTest::addColumn<QByteArray>("kept");    // pkg.exe afterwards (it held "earlier" before)
    QTest::addColumn<int>("mode");           // of pkg.exe afterwards; -1: not checked
    QTest::addColumn<int>("attempts");       // requests for /pkg.exe; -1: not checked
    QTest::addColumn<QStringList>("ranges"); // Range of each request; empty: not checked
    QTest::addColumn<int>("memoryMiB");      // bound on the growth of resident memory; 0: none

    const QByteArray earlier("earlier");
    const std::string body = randomBytes(300000, 7);
    const QByteArray bodyBytes = QByteArray::fromStdString(body);
    const qint64 mib = 1024 * 1024;
    const int tooLarge = Download::TooLarge;
    const QStringList unchecked;

    auto endless = [](long long declared) {
        return Setup([declared](Fixture &f, QString &) {
            TestServer::Stream s;
            s.endless = true;
            s.declaredLength = declared;
            f.server.serve("/pkg.exe", s);
            return f.server.url("/pkg.exe");
        });
    };
    auto page = [](Setup serve) {
        return Setup([serve](Fixture &f, QString &folder) {
            f.download.setMaxBodySize(1024 * 1024);
            return serve(f, folder);
        });
    };
    QTest::newRow("endless chunked package: bounded, cancelled at once")
        << endless(-1) << 64 * mib << "canceled" << 0 << earlier << -1 << 1 << unchecked << 32;
    QTest::newRow("endless chunked page: refused past 1 MiB")
        << page(endless(-1)) << qint64(0) << "failed" << tooLarge << earlier << -1 << 1 << unchecked
        << 32;
    QTest::newRow("page announced as 200 MiB: refused before its body")
        << page(Setup([](Fixture &f, QString &) {
               f.server.serveGenerated("/pkg.exe", 200 * 1024 * 1024);
               return f.server.url("/pkg.exe");
           }))
        << qint64(0) << "failed" << tooLarge << earlier << -1 << 1 << unchecked << 32;
    for (const long long size : {1024 * 1024, 1024 * 1024 + 1}) {
        for (const bool chunked : {false, true}) {
            const bool fits = size <= 1024 * 1024;
            const QByteArray bytes(int(size), 'p');
            QTest::addRow("page of %lld bytes, %s", size, chunked ? "chunked" : "with its length")
                << page(Setup([bytes, chunked](Fixture &f, QString &) {
                       TestServer::Stream s;
                       s.body = bytes.toStdString();
                       s.declaredLength = chunked ? -1 : s.body.size();
                       s.pieceSize = 64 * 1024;
                       f.server.serve("/pkg.exe", s);
                       return f.server.url("/pkg.exe");
                   }))
                << qint64(0) << (fits ? "completed" : "failed") << (fits ? 0 : tooLarge)
                << (fits ? bytes : earlier) << -1 << 1 << unchecked << 0;
        }
    }

    const mode_t umask = ::umask(0);
    ::umask(umask);
    QTest::newRow("set-id earlier file: bits dropped") << Setup([body](Fixture &f, QString &) {
        if (::chmod(QFile::encodeName(f.file(QStringLiteral("pkg.exe"))).constData(), 06777) != 0)
            qFatal("cannot set the earlier file's mode");
        f.server.serve("/pkg.exe", body);
        return f.server.url("/pkg.exe");
    }) << qint64(0) << "completed" << 0 << bodyBytes << 0775
                                                       << 1 << unchecked << 0;
    QTest::newRow("no earlier file: the usual mode") << Setup([body](Fixture &f, QString &) {
        QFile::remove(f.file(QStringLiteral("pkg.exe")));
        f.server.serve("/pkg.exe", body);
        return f.server.url("/pkg.exe");
    }) << qint64(0) << "completed" << 0 << bodyBytes << int(0666 & ~umask)
                                                     << 1 << unchecked << 0;

    const QString whole;
    const QString rest = QStringLiteral("bytes=100000-");
    auto cutOnce = [body](std::function<void(TestServer::Resource &)> change) {
        return Setup([body, change](Fixture &f, QString &) {
            TestServer::Resource r;
            r.body = body;
            r.cuts = {{0, 100000}};
            change(r);
            f.server.serve("/pkg.exe", r);
            return f.server.url("/pkg.exe");
        });
    };
    QTest::newRow("206 with another ETag: starts again") << cutOnce([](TestServer::Resource &r) {
        r.etags = {"\"v1\"", "\"v2\""};
        r.ignoreIfRange = true;
    }) << qint64(0) << "completed" << 0 << bodyBytes << -1
                                                         << 3 << QStringList{whole, rest, whole}
                                                         << 0;
    QTest::newRow("416 to the resume: starts again")
        << cutOnce([](TestServer::Resource &r) { r.refuseRanges = true; }) << qint64(0)
        << "completed" << 0 << bodyBytes << -1 << 3 << QStringList{whole, rest, whole} << 0;

    // Cut where the chunk size line promised more; the last chunk never comes. Every attempt is
    // cut at the same byte: one that brings bytes, then the fruitless ones.
    for (const long long cut : {0LL, 1000LL, 65536LL, 150000LL, 299999LL, 300000LL}) {
        QTest::addRow("chunked body cut at %lld: never complete", cut)
            << Setup([body, cut](Fixture &f, QString &) {
                   TestServer::Stream s;
                   s.body = body;
                   s.pieceSize = 65536;
                   s.cutInChunk = cut;
                   f.server.serve("/pkg.exe", s);
                   return f.server.url("/pkg.exe");
               })
            << qint64(0) << "failed" << 1 << earlier << -1 << -1 << unchecked << 0;
    }

    QTest::newRow("one new byte per attempt: gives up after twenty")
        << Setup([body](Fixture &f, QString &) {
               TestServer::Resource r;
               r.body = body.substr(0, 100);
               for (long long at = 0; at < 100; ++at)
                   r.cuts[at] = at + 1;
               f.server.serve("/pkg.exe", r);
               return f.server.url("/pkg.exe");
           })
        << qint64(0) << "failed" << 1 << earlier << -1 << RetryBudget::MaxAttempts << unchecked
        << 0;
}

// What a hostile server can do, and what the user sees: one end, the earlier file as it was
// unless a whole new one replaced it, memory bounded and a cancel obeyed at once.
void tst_Download::hostile()
{
    QFETCH(Setup, setup);
    QFETCH(qint64, cancelAt);
    QFETCH(QString, end);
    QFETCH(int, code);
    QFETCH(QByteArray, kept);
    QFETCH(int, mode);
    QFETCH(int, attempts);
    QFETCH(QStringList, ranges);
    QFETCH(int, memoryMiB);
#ifdef Q_OS_WIN
    if (mode >= 0)
        QSKIP("Unix permission bits: a Windows file has none to keep or drop");
#endif

    Fixture f;
    QVERIFY(f.putFile(QStringLiteral("pkg.exe"), "earlier"));
    QString folder = f.folder();
    const QString url = setup(f, folder);

    qint64 peakKiB = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&peakKiB] { peakKiB = qMax(peakKiB, residentKiB()); });
    const qint64 baseKiB = residentKiB();
    sampler.start(10);

    QVERIFY(startDownload(f.download, url, folder, QStringLiteral("pkg.exe")));
    if (cancelAt > 0) {
        QVERIFY(QTest::qWaitFor([&] { return f.download.bytesReceived() >= cancelAt; }, 60000));
        QElapsedTimer obeyed;
        obeyed.start();
        f.download.cancel();
        QVERIFY(QTest::qWaitFor([&] { return f.ends() > 0; }, 5000));
        QVERIFY2(obeyed.elapsed() < 1000, qPrintable(QString::number(obeyed.elapsed())));
    }
    QVERIFY(QTest::qWaitFor([&] { return f.ends() > 0; }, 30000));
    QTest::qWait(50);
    sampler.stop();

    QCOMPARE(f.ends(), 1);
    QCOMPARE(f.log.events().constLast().name, end);
    if (end == QLatin1String("failed"))
        QCOMPARE(f.log.lastArgs(QStringLiteral("failed")), (QVariantList{code, 0}));
    QCOMPARE(f.entries(), QStringList{QStringLiteral("pkg.exe")});
    QCOMPARE(f.openFiles(), QStringList());
    QFile file(f.file(QStringLiteral("pkg.exe")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(file.readAll() == kept, "pkg.exe holds other bytes");
    if (mode >= 0) {
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(file.fileName()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
    }
    QStringList asked;
    for (const std::string &range : f.server.requestHeader("/pkg.exe", "Range"))
        asked << QString::fromStdString(range);
    if (attempts >= 0)
        QCOMPARE(asked.size(), attempts);
    if (!ranges.isEmpty())
        QCOMPARE(asked, ranges);
    if (memoryMiB > 0) {
        if (!memoryMeasurable || baseKiB == 0)
            qInfo("resident memory not measured here (sanitizer build or no /proc)");
        else
            QVERIFY2(peakKiB - baseKiB < memoryMiB * 1024,
                     qPrintable(QStringLiteral("grew by %1 KiB").arg(peakKiB - baseKiB)));
    }
}

// Servers as users meet them: scripts that send chunked pages without ranges, servers that end
// a body by closing the connection, long header blocks, and the faults a real server makes.
void tst_Download::servers_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("end");        // completed or failed
    QTest::addColumn<int>("code");           // of failed()
    QTest::addColumn<QString>("cause");      // failureCause() starts with it; empty: any
    QTest::addColumn<QStringList>("ranges"); // Range of each request for /pkg.exe, in order

    const std::string body = randomBytes(300000, 9);
    const QString whole;
    const QString endCheck = QStringLiteral("bytes=300000-");

    auto stream = [body](bool chunked, bool answerEndRange) {
        return Setup([body, chunked, answerEndRange](Fixture &f, QString &) {
            TestServer::Stream s;
            s.body = body;
            s.chunked = chunked;
            s.pieceSize = 40000;
            s.answerEndRange = answerEndRange;
            f.server.serve("/pkg.exe", s);
            return f.server.url("/pkg.exe");
        });
    };
    QTest::newRow("chunked page, no Range support")
        << stream(true, false) << "completed" << 0 << QString() << QStringList{whole};
    QTest::newRow("page ended by closing, no Range support")
        << stream(false, false) << "completed" << 0 << QString() << QStringList{whole};

    auto chunkedPackage = [body](std::vector<std::string> etags,
                                 std::vector<std::string> lastModified) {
        return Setup([body, etags, lastModified](Fixture &f, QString &) {
            TestServer::Resource r;
            r.body = body;
            r.chunked = true;
            r.acceptRanges = false;
            r.honourRange = false;
            r.etags = etags;
            r.lastModified = lastModified;
            f.server.serve("/pkg.exe", r);
            return f.server.url("/pkg.exe");
        });
    };
    QTest::newRow("chunked package with validators, no Range support")
        << chunkedPackage({"\"v1\""}, {"Sat, 12 Dec 2026 10:00:00 GMT"}) << "completed" << 0
        << QString() << QStringList{whole};
    QTest::newRow("chunked package without validators")
        << chunkedPackage({""}, {}) << "completed" << 0 << QString() << QStringList{whole};

    // Ended by closing, from a server that offers ranges: the end is checked, and a check that
    // names another total means the file changed meanwhile: it starts again.
    QTest::newRow("end check names another total: starts again")
        << Setup([body](Fixture &f, QString &) {
               auto checks = std::make_shared<std::atomic<int>>(0);
               f.server.route("/pkg.exe", [body, checks](const TestServer::Request &req,
                                                         TestServer::Response &res) {
                   res.setHeader("Accept-Ranges", "bytes");
                   if (!req.header("Range").empty()) {
                       const long long total =
                           static_cast<long long>(body.size()) + (++*checks == 1 ? 5 : 0);
                       res.status = 416;
                       res.setHeader("Content-Range", "bytes */" + std::to_string(total));
                       return;
                   }
                   res.setStream(TestServer::Framing::Close, "application/octet-stream",
                                 [body](long long offset, std::string &piece) {
                                     if (offset < static_cast<long long>(body.size()))
                                         piece = body.substr(static_cast<std::size_t>(offset));
                                     return true;
                                 });
               });
               return f.server.url("/pkg.exe");
           })
        << "completed" << 0 << QString() << QStringList{whole, endCheck, whole, endCheck};

    auto headers = [body](std::size_t bytes) {
        return Setup([body, bytes](Fixture &f, QString &) {
            TestServer::Resource r;
            r.body = body;
            r.headerBytes = bytes;
            f.server.serve("/pkg.exe", r);
            return f.server.url("/pkg.exe");
        });
    };
    QTest::newRow("290 KiB of header fields")
        << headers(290 * 1024) << "completed" << 0 << QString() << QStringList{whole};
    QTest::newRow("310 KiB of header fields: refused, not retried")
        << headers(310 * 1024) << "failed" << 1 << QString() << QStringList{whole};

    // The first answer brings more than the lowest speed at first, then a byte every 700 ms:
    // the stall timer (1.5 s) never fires, the lowest speed (1 KiB in 1 s) ends that attempt,
    // and the next one gets the whole file at once.
    QTest::newRow("fast start, then a byte now and then: too slow, asked again")
        << Setup([body](Fixture &f, QString &) {
               auto attempts = std::make_shared<std::atomic<int>>(0);
               TestServer *server = &f.server;
               f.server.route("/pkg.exe", [body, attempts, server](const TestServer::Request &,
                                                                   TestServer::Response &res) {
                   if (++*attempts > 1) {
                       res.setContent(body, "application/octet-stream");
                       return;
                   }
                   res.setStream(static_cast<long long>(body.size()), "application/octet-stream",
                                 [body, server](long long offset, std::string &piece) {
                                     const auto at = static_cast<std::size_t>(offset);
                                     if (offset == 0) {
                                         piece = body.substr(0, 4096);
                                         return true;
                                     }
                                     if (!server->pause(700))
                                         return false;
                                     piece = body.substr(at, 1);
                                     return true;
                                 });
               });
               f.download.setStallTimeout(1500);
               f.download.setLowSpeedWindow(1000);
               return f.server.url("/pkg.exe");
           })
        << "completed" << 0 << QString() << QStringList{whole, whole};

    // The first break is cut short, every later attempt stalls: the cause reported is the
    // first break's.
    QTest::newRow("retries spent: the first break's cause") << Setup([body](Fixture &f, QString &) {
        auto attempts = std::make_shared<std::atomic<int>>(0);
        TestServer *server = &f.server;
        f.server.route("/pkg.exe", [body, attempts, server](const TestServer::Request &,
                                                            TestServer::Response &res) {
            const bool first = ++*attempts == 1;
            res.setStream(static_cast<long long>(body.size()), "application/octet-stream",
                          [body, first, server](long long offset, std::string &piece) {
                              if (offset >= 100000) {
                                  if (first)
                                      return false; // cut
                                  while (server->pause(50)) {
                                  }
                                  return false;
                              }
                              piece = body.substr(static_cast<std::size_t>(offset), 50000);
                              return true;
                          });
        });
        f.download.setStallTimeout(300);
        return f.server.url("/pkg.exe");
    }) << "failed" << 1 << QStringLiteral("connection closed before the end")
                                                            << QStringList();

    // Faults of the protocol fail at once: asking again would get the same.
    auto raw = [](std::string head, std::string rawBody) {
        return Setup([head, rawBody](Fixture &f, QString &) {
            f.server.route("/pkg.exe", [head, rawBody](const TestServer::Request &,
                                                       TestServer::Response &res) {
                for (const QString &line :
                     QString::fromStdString(head).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                    const QStringList parts = line.split(QStringLiteral(": "));
                    res.headers.emplace_back(parts.at(0).toStdString(), parts.at(1).toStdString());
                }
                res.setStream(TestServer::Framing::Close, "application/octet-stream",
                              [rawBody](long long offset, std::string &piece) {
                                  if (offset == 0)
                                      piece = rawBody;
                                  return true;
                              });
            });
            return f.server.url("/pkg.exe");
        });
    };
    QTest::newRow("chunk size of 24 digits")
        << raw("Transfer-Encoding: chunked\n", "100000000000000000000000\r\nabc\r\n") << "failed"
        << 1 << QString() << QStringList{whole};
    // Two fields that agree are one length, not a conflict.
    QTest::newRow("two equal Content-Lengths")
        << raw("Content-Length: 300000\nContent-Length: 300000\n", body) << "completed" << 0
        << QString() << QStringList{whole};
    QTest::newRow("two different Content-Lengths")
        << raw("Content-Length: 10\nContent-Length: 12\n", "0123456789ab") << "failed" << 1
        << QStringLiteral("the server sent two different lengths") << QStringList{whole};
    QTest::newRow("compressed though identity was asked")
        << raw("Content-Encoding: gzip\n", std::string("\x1f\x8b\x08\x00", 4) + "junk") << "failed"
        << 1 << QStringLiteral("the server compressed the file") << QStringList{whole};
}

void tst_Download::servers()
{
    QFETCH(Setup, setup);
    QFETCH(QString, end);
    QFETCH(int, code);
    QFETCH(QString, cause);
    QFETCH(QStringList, ranges);

    Fixture f;
    QVERIFY(downloadOverEarlierFile(f, setup));

    QCOMPARE(f.ends(), 1);
    QVERIFY2(f.log.events().constLast().name == end, qPrintable(f.download.failureCause()));
    QCOMPARE(f.entries(), QStringList{QStringLiteral("pkg.exe")});
    QFile file(f.file(QStringLiteral("pkg.exe")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    if (end == QLatin1String("completed")) {
        QVERIFY(file.readAll() == QByteArray::fromStdString(randomBytes(300000, 9)));
    } else {
        QCOMPARE(file.readAll(), QByteArray("earlier"));
        QCOMPARE(f.log.lastArgs(QStringLiteral("failed")), (QVariantList{code, 0}));
        QVERIFY2(f.download.failureCause().startsWith(cause),
                 qPrintable(f.download.failureCause()));
        QVERIFY(!f.download.failureCause().isEmpty());
    }
    if (!ranges.isEmpty()) {
        QStringList asked;
        for (const std::string &range : f.server.requestHeader("/pkg.exe", "Range"))
            asked << QString::fromStdString(range);
        QCOMPARE(asked, ranges);
    }
}

void tst_Download::givesUpAsTheBudgetSays_data()
{
    QTest::addColumn<Setup>("setup");
    // The bytes the file holds when attempt n breaks off, the last entry standing for every
    // later attempt; a smaller count stands for any count below every earlier one.
    QTest::addColumn<QList<qint64>>("held");

    // A byte every 50 ms never trips a 300 ms stall timer; under 1 KiB in 400 ms is a stall. The
    // first answer starts with 100 bytes at once, so that no later attempt, started again from
    // the first byte, holds as much, however the timers fall.
    QTest::newRow("a byte now and then: a stall all the same") << Setup([](Fixture &f, QString &) {
        auto answers = std::make_shared<std::atomic<int>>(0);
        TestServer &server = f.server;
        server.route("/pkg.exe",
                     [&server, answers](const TestServer::Request &, TestServer::Response &res) {
                         const bool first = (*answers)++ == 0;
                         res.setStream(200000, "application/octet-stream",
                                       [&server, first](long long offset, std::string &piece) {
                                           if (offset > 0 && !server.pause(50))
                                               return false;
                                           piece.assign(offset == 0 && first ? 100 : 1, 'b');
                                           return true;
                                       });
                     });
        f.download.setStallTimeout(300);
        f.download.setLowSpeedWindow(400);
        return f.server.url("/pkg.exe");
    }) << QList<qint64>{100, 0};
}

// A server that breaks every attempt off: one failure, the earlier file as it was, after exactly
// the attempts RetryBudget's rule allows. They are counted from the server's own record of
// requests, so the count does not depend on the HTTP client or on when the timers fire.
void tst_Download::givesUpAsTheBudgetSays()
{
    QFETCH(Setup, setup);
    QFETCH(QList<qint64>, held);

    Fixture f;
    QVERIFY(downloadOverEarlierFile(f, setup));

    QCOMPARE(f.ends(), 1);
    QCOMPARE(f.log.events().constLast().name, QStringLiteral("failed"));
    QCOMPARE(f.log.lastArgs(QStringLiteral("failed")),
             (QVariantList{qint32(Download::CannotDownload), 0}));
    QCOMPARE(f.entries(), QStringList{QStringLiteral("pkg.exe")});
    QCOMPARE(f.openFiles(), QStringList());
    QFile file(f.file(QStringLiteral("pkg.exe")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("earlier"));

    // The rule, asked after each attempt as the download asks it.
    RetryBudget budget;
    int attempts = 0;
    for (bool more = true; more;) {
        ++attempts;
        more = budget.brokeOff(Download::CannotDownload, held.value(attempts - 1, held.constLast()))
                   .retry;
    }
    // Every attempt is one request for the whole file, none resumed.
    const std::vector<std::string> ranges = f.server.requestHeader("/pkg.exe", "Range");
    QCOMPARE(int(ranges.size()), attempts);
    QVERIFY(
        std::all_of(ranges.begin(), ranges.end(), [](const std::string &r) { return r.empty(); }));
    QCOMPARE(f.retries.count(QStringLiteral("retrying")), attempts - 1);
}

QTEST_GUILESS_MAIN(tst_Download)
#include "tst_download.moc"
