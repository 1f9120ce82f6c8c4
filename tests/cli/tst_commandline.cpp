#include "TestServer.h"
#include "platform/CodePage936.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <httplib.h>
#include <mutex>
#include <thread>
#ifdef Q_OS_UNIX
#include <signal.h>
#endif

using namespace Qt::StringLiterals;

// The command line as a script sees it: a process with no display, its exit code, its standard
// output and error, and the files it leaves, against a real HTTP server on 127.0.0.1.
class tst_CommandLine : public QObject
{
    Q_OBJECT

public:
    enum class Program
    {
        Real,  // norvel-dl itself, for what needs no server
        Driver // the same command line pointed at the test server
    };
    enum class Setup
    {
        None,
        EarlierGet,        // a --get both has run before
        StaleFirewall,     // an older Xfw2009.exe lies in the folder
        SlowStaleFirewall, // the same, and the server sends the firewall package slowly
        MissingFirewall,   // the server has no firewall package
        BrokenPage,        // the update page has no package address
        ServerDown,
    };
    Q_ENUM(Setup)

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void invocation_data();
    void invocation();

private:
    void servePackage(const std::string &path, const QByteArray &body, bool slow);
    QProcess *run(Program program, const QStringList &args);
    QString expand(QString text) const;
    QStringList folderContents() const;

    std::unique_ptr<TestServer> server;
    std::unique_ptr<QTemporaryDir> work;
    QString pageUrl; // the update page the driver is pointed at
    QByteArray avPackage;
    QByteArray fwPackage;
    QByteArray stalePackage = "an older firewall package";
    std::mutex answersMutex;
    QStringList answers; // statuses the package routes gave, in order
    std::atomic<int> slowPiecesSent{0};
};

Q_DECLARE_METATYPE(tst_CommandLine::Program)

namespace {

const char LastModified[] = "Sat, 12 Dec 2026 08:00:00 GMT";
const QDateTime LastModifiedTime(QDate(2026, 12, 12), QTime(8, 0), Qt::UTC);
const QDateTime StaleTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
const int Timeout = 20000;

QByteArray packageBytes(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed) % 251);
    return bytes;
}

QStringList lines(const QByteArray &output)
{
    QStringList list = QString::fromUtf8(output).split(u'\n');
    if (list.constLast().isEmpty())
        list.removeLast();
    return list;
}

} // namespace

void tst_CommandLine::initTestCase()
{
    avPackage = packageBytes(300 * 1024 + 17, 1);
    fwPackage = packageBytes(100 * 1024 + 5, 2);
}

void tst_CommandLine::init()
{
    server = std::make_unique<TestServer>();
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
    answers.clear();
    slowPiecesSent = 0;
    pageUrl = server->url("/update/norvel.htm");
    const QString page = u"<html><body><p>最新官方安装程序<b>V21.0</b> &amp; 2009-12-13<br>"
                         u"修正&lt;病毒库&gt;问题 下载：<a href=\"%1Xav2009.exe\">杀毒</a></p>"
                         u"</body></html>"_s.arg(server->url("/files/"));
    server->serve("/update/norvel.htm", EncodeCodePage936(page).toStdString(), "text/html");
    servePackage("/files/Xav2009.exe", avPackage, false);
    servePackage("/files/Xfw2009.exe", fwPackage, false);
}

void tst_CommandLine::cleanup()
{
    server.reset();
    work.reset();
}

// A package as a plain file server sends it: with Last-Modified, and 304 to a request whose
// If-Modified-Since names that very time (what nginx does by default).
void tst_CommandLine::servePackage(const std::string &path, const QByteArray &body, bool slow)
{
    server->route(path, [this, body, slow](const httplib::Request &req, httplib::Response &res) {
        const bool current = req.get_header_value("If-Modified-Since") == LastModified;
        {
            std::lock_guard<std::mutex> lock(answersMutex);
            answers.append(current ? u"304"_s : u"200"_s);
        }
        res.set_header("Last-Modified", LastModified);
        if (current) {
            res.status = 304;
            return;
        }
        if (!slow) {
            res.set_content(body.toStdString(), "application/octet-stream");
            return;
        }
        // Ten megabytes in small pieces: a download that is surely still running when the
        // test interrupts it.
        res.set_content_provider(10 * 1024 * 1024, "application/octet-stream",
                                 [this](size_t, size_t, httplib::DataSink &sink) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                     const std::string piece(16 * 1024, 'x');
                                     ++slowPiecesSent;
                                     return sink.write(piece.data(), piece.size());
                                 });
    });
}

QProcess *tst_CommandLine::run(Program program, const QStringList &args)
{
    auto *process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display of any kind: a program that tried to load a platform plugin would abort.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    env.insert(u"NORVEL_TEST_UPDATE_INFO_URL"_s, pageUrl);
    // The real program's addresses are the maker's: should it ever try to reach them, its
    // requests go to a dead port on 127.0.0.1 rather than out of this machine.
    const QString deadProxy = u"http://127.0.0.1:%1"_s.arg(TestServer::deadPort());
    env.insert(u"http_proxy"_s, deadProxy);
    env.insert(u"https_proxy"_s, deadProxy);
    env.insert(u"no_proxy"_s, u"127.0.0.1"_s);
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(work->path());
    process->start(
        program == Program::Real ? QStringLiteral(NORVEL_DL) : QStringLiteral(CLI_DRIVER), args);
    return process;
}

QString tst_CommandLine::expand(QString text) const
{
    return text.replace(u"%DIR%"_s, QDir::toNativeSeparators(work->filePath(u"pkgs"_s)))
        .replace(u"%URL%"_s, server->url(""));
}

// The folder's files as name=what, what being av, fw or old for the known contents (with
// "@stale" when the file does not carry the time it should), and every other entry of the
// working folder, such as a page or a temporary left behind.
QStringList tst_CommandLine::folderContents() const
{
    QStringList found;
    const QDir pkgs(work->filePath(u"pkgs"_s));
    for (const QFileInfo &info : pkgs.entryInfoList(QDir::Files | QDir::Hidden | QDir::System |
                                                    QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(info.filePath());
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        QString what = bytes == avPackage      ? u"av"_s
                       : bytes == fwPackage    ? u"fw"_s
                       : bytes == stalePackage ? u"old"_s
                                               : u"?%1"_s.arg(bytes.size());
        const QDateTime expected = what == u"old"_s ? StaleTime : LastModifiedTime;
        if (info.lastModified().toUTC() != expected)
            what += u"@"_s + info.lastModified().toUTC().toString(Qt::ISODate);
        found.append(info.fileName() + u'=' + what);
    }
    const QStringList rest =
        QDir(work->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : rest) {
        if (name != u"pkgs"_s)
            found.append(u"stray "_s + name);
    }
    return found;
}

void tst_CommandLine::invocation_data()
{
    QTest::addColumn<Program>("program");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("outLines"); // whole lines of standard output, in this order
    QTest::addColumn<int>("outCount");         // number of lines there, -1 for any
    QTest::addColumn<QStringList>("errHas");   // texts standard error holds
    QTest::addColumn<int>("errCount");         // number of lines there, -1 for any
    QTest::addColumn<QStringList>("files");    // what the folder holds afterwards
    QTest::addColumn<QString>("statuses");     // the package routes' answers

    const QString av = u"%DIR%/Xav2009.exe"_s;
    const QString fw = u"%DIR%/Xfw2009.exe"_s;
    const QStringList getBoth{u"--get"_s, u"both"_s, u"--dir"_s, u"%DIR%"_s};
    const QStringList both{u"Xav2009.exe=av"_s, u"Xfw2009.exe=fw"_s};
    const QString siteText = u"下载出错，请访问WWW.QUARVO.NET进行升级！"_s;

    QTest::newRow("--help lists options and exit codes")
        << Program::Real << Setup::None << QStringList{u"--help"_s} << 0
        << QStringList{u"Exit codes:"_s, u"  64   usage error: unknown option or package name"_s}
        << -1 << QStringList{} << 0 << QStringList{} << QString();
    QTest::newRow("--version") << Program::Real << Setup::None << QStringList{u"--version"_s} << 0
                               << QStringList{QStringLiteral("norvel-dl " NORVEL_VERSION)} << 1
                               << QStringList{} << 0 << QStringList{} << QString();
    QTest::newRow("unknown package name")
        << Program::Real << Setup::None << QStringList{u"--get"_s, u"spyware"_s} << 64
        << QStringList{} << 0 << QStringList{u"spyware"_s, u"--help"_s} << 1 << QStringList{}
        << QString();
    QTest::newRow("unknown option")
        << Program::Real << Setup::None << QStringList{u"--bogus"_s} << 64 << QStringList{} << 0
        << QStringList{u"bogus"_s, u"--help"_s} << 1 << QStringList{} << QString();
    QTest::newRow("--check prints notes and addresses")
        << Program::Driver << Setup::None << QStringList{u"--check"_s} << 0
        << QStringList{u"V21.0 & 2009-12-13"_s, u"修正<病毒库>问题"_s, u"%URL%/files/Xav2009.exe"_s,
                       u"%URL%/files/Xfw2009.exe"_s}
        << 4 << QStringList{} << 0 << QStringList{} << QString();
    QTest::newRow("--get both saves both, paths printed")
        << Program::Driver << Setup::None << getBoth << 0 << QStringList{av, fw} << 2
        << QStringList{u"Xav2009.exe: saved, 300k"_s, u"Xfw2009.exe: saved, 100k"_s} << 2 << both
        << u"200 200"_s;
    QTest::newRow("--get both again: both current")
        << Program::Driver << Setup::EarlierGet << getBoth << 0 << QStringList{av, fw} << 2
        << QStringList{u"Xav2009.exe: current"_s, u"Xfw2009.exe: current"_s} << 2 << both
        << u"304 304"_s;
    QTest::newRow("--force downloads current files")
        << Program::Driver << Setup::EarlierGet << getBoth + QStringList{u"--force"_s} << 0
        << QStringList{av, fw} << 2 << QStringList{u"saved"_s} << 2 << both << u"200 200"_s;
    QTest::newRow("an older file is replaced")
        << Program::Driver << Setup::StaleFirewall
        << QStringList{u"--get"_s, u"firewall"_s, u"--dir"_s, u"%DIR%"_s} << 0 << QStringList{fw}
        << 1 << QStringList{u"Xfw2009.exe: saved"_s} << 1 << QStringList{u"Xfw2009.exe=fw"_s}
        << u"200"_s;
    QTest::newRow("--quiet prints nothing")
        << Program::Driver << Setup::None << getBoth + QStringList{u"--quiet"_s} << 0
        << QStringList{} << 0 << QStringList{} << 0 << both << u"200 200"_s;
    QTest::newRow("missing package")
        << Program::Driver << Setup::MissingFirewall << getBoth << 1 << QStringList{av} << 1
        << QStringList{u"Xfw2009.exe: "_s + siteText} << 2 << QStringList{u"Xav2009.exe=av"_s}
        << u"200 404"_s;
    QTest::newRow("server down") << Program::Driver << Setup::ServerDown << getBoth << 1
                                 << QStringList{} << 0 << QStringList{u"norvel.htm: "_s + siteText}
                                 << 1 << QStringList{} << QString();
    QTest::newRow("page cannot be taken apart")
        << Program::Driver << Setup::BrokenPage << getBoth << 2 << QStringList{} << 0
        << QStringList{u"信息有误，请访问WWW.QUARVO.NET进行升级！"_s} << 1 << QStringList{}
        << QString();
    QTest::newRow("SIGINT mid-download")
        << Program::Driver << Setup::SlowStaleFirewall << getBoth << 130 << QStringList{av} << 1
        << QStringList{u"Xav2009.exe: saved"_s} << 1
        << QStringList{u"Xav2009.exe=av"_s, u"Xfw2009.exe=old"_s} << u"200 200"_s;
}

void tst_CommandLine::invocation()
{
    QFETCH(Program, program);
    QFETCH(Setup, setup);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, outLines);
    QFETCH(int, outCount);
    QFETCH(QStringList, errHas);
    QFETCH(int, errCount);
    QFETCH(QStringList, files);
    QFETCH(QString, statuses);

    const QString pkgs = work->filePath(u"pkgs"_s);
    switch (setup) {
    case Setup::None:
        break;
    case Setup::EarlierGet: {
        QProcess *earlier = run(Program::Driver, {u"--get"_s, u"both"_s, u"--dir"_s, pkgs});
        QVERIFY(earlier->waitForFinished(Timeout));
        QCOMPARE(earlier->exitCode(), 0);
        break;
    }
    case Setup::StaleFirewall:
    case Setup::SlowStaleFirewall: {
        QVERIFY(QDir().mkpath(pkgs));
        QFile stale(pkgs + u"/Xfw2009.exe"_s);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(stalePackage);
        stale.flush(); // a later flush would set the time anew
        QVERIFY(stale.setFileTime(StaleTime, QFileDevice::FileModificationTime));
        stale.close();
        if (setup == Setup::SlowStaleFirewall)
            servePackage("/files/Xfw2009.exe", fwPackage, true);
        break;
    }
    case Setup::MissingFirewall:
        server->route("/files/Xfw2009.exe",
                      [this](const httplib::Request &, httplib::Response &res) {
                          std::lock_guard<std::mutex> lock(answersMutex);
                          answers.append(u"404"_s);
                          res.status = 404;
                          res.set_content("<html><body>not found</body></html>", "text/html");
                      });
        break;
    case Setup::BrokenPage:
        server->serve("/update/norvel.htm", "<p>maintenance</p>", "text/html");
        break;
    case Setup::ServerDown:
        pageUrl = u"http://127.0.0.1:%1/update/norvel.htm"_s.arg(TestServer::deadPort());
        break;
    }
    {
        std::lock_guard<std::mutex> lock(answersMutex);
        answers.clear();
    }

    for (QString &arg : args)
        arg = expand(arg);
    QProcess *process = run(program, args);
    QVERIFY2(process->waitForStarted(Timeout), qPrintable(process->errorString()));
    if (exitCode == 130) {
#ifdef Q_OS_UNIX
        // Once the first package is in place and the second is well under way.
        QTRY_VERIFY_WITH_TIMEOUT(slowPiecesSent >= 5, Timeout);
        QVERIFY(::kill(pid_t(process->processId()), SIGINT) == 0);
#else
        QSKIP("Interrupting a process by a console Ctrl-C is not done by this test on Windows");
#endif
    }
    QVERIFY(process->waitForFinished(Timeout));
    const QByteArray out = process->readAllStandardOutput();
    const QByteArray err = process->readAllStandardError();
    const QString report =
        u"\nstdout:\n"_s + QString::fromUtf8(out) + u"stderr:\n"_s + QString::fromUtf8(err);

    QVERIFY2(process->exitStatus() == QProcess::NormalExit, qPrintable(report));
    QVERIFY2(process->exitCode() == exitCode,
             qPrintable(u"exit code %1%2"_s.arg(process->exitCode()).arg(report)));

    const QStringList outSeen = lines(out);
    if (outCount >= 0)
        QVERIFY2(outSeen.size() == outCount, qPrintable(report));
    qsizetype from = 0;
    for (const QString &line : outLines) {
        from = outSeen.indexOf(QDir::toNativeSeparators(expand(line)), from);
        QVERIFY2(from >= 0, qPrintable(u"no line "_s + expand(line) + report));
    }

    const QStringList errSeen = lines(err);
    if (errCount >= 0)
        QVERIFY2(errSeen.size() == errCount, qPrintable(report));
    for (const QString &text : errHas)
        QVERIFY2(QString::fromUtf8(err).contains(text), qPrintable(text + report));
    // Standard error is a pipe here, not a terminal: no progress line redrawn in place.
    QVERIFY2(!err.contains('\r'), qPrintable(report));

    QCOMPARE(folderContents(), files);
    {
        std::lock_guard<std::mutex> lock(answersMutex);
        QCOMPARE(answers.join(u' '), statuses);
    }
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
