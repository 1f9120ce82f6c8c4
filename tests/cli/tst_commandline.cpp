#include "MissingPart.h"
#include "PackageBytes.h"
#include "SquidProxy.h"
#include "TestServer.h"
#include "platform/CodePage936.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#ifdef Q_OS_UNIX
#include <signal.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif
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
        EarlierGet,          // a --get both has run before
        StaleFirewall,       // an older Xfw2009.exe lies in the folder
        SlowStaleFirewall,   // the same, and the server sends the firewall package slowly
        MissingFirewall,     // the server has no firewall package
        CaseSensitiveServer, // the page spells the folder "Files", the server knows only that
        CaseSensitiveServerMissingFirewall, // the same, without the firewall package at all
        CaseSensitiveMirror, // the same, the lower-cased firewall address sent on to a mirror
        BrokenPage,          // the update page has no package address
        EndlessPage,         // the update page is a chunked body that never ends
        EscapingPage,        // the notes hold terminal control sequences, raw and as references
        ServerDown,
        SilentServer,   // the page's server takes the connection and never answers
        LinkToNewer,    // Xav2009.exe is a link to an unrelated file of the package's time
        FolderIsFile,   // --dir names a regular file
        ReadOnlyFolder, // --dir is a read-only mount (root)
        SmallFolder,    // --dir is a file system with room for the firewall package only
    };
    Q_ENUM(Setup)

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void invocation_data();
    void invocation();
    void readOnlyEarlierPackageTakesTheServersTime();
    void dirThatIsNotTextIsRefused();
    void forceAsksPastCaches_data();
    void forceAsksPastCaches();
    void unusableLibcurlFailsTheCheck_data();
    void unusableLibcurlFailsTheCheck();
    void packageSignature_data();
    void packageSignature();
    void entityTags_data();
    void entityTags();
    void entityTagAskedBack_data();
    void entityTagAskedBack();
    void failureNamesTheProxy_data();
    void failureNamesTheProxy();
    void proxyPasswordNeverShows_data();
    void proxyPasswordNeverShows();
    void verboseAndRetryLines_data();
    void verboseAndRetryLines();
    void entityTagOnlyServerSendsNothingTwice();
    void windowNeedsADisplay_data();
    void windowNeedsADisplay();

private:
    void servePage(const QByteArray &body);
    void servePackage(const std::string &path, const QByteArray &body, bool slow);
    // Mounts a small tmpfs at pkgs with the given options; skips the row where that cannot be
    // done (not root, or no right to mount here).
    bool mountTmpfs(const QString &options);
    // asNobody: as the ordinary user nobody (through setpriv), for a test run as root.
    QProcess *run(Program program, const QStringList &args, bool asNobody = false);
    // A process with the environment and working folder of run(), not started.
    QProcess *newProcess();
    QString expand(QString text) const;
    QStringList folderContents() const;

    std::unique_ptr<TestServer> server;
    std::unique_ptr<QTemporaryDir> work;
    QString pageUrl;      // the update page the driver is pointed at
    qint64 pageBytes = 0; // its size, as servePage() serves it
    QByteArray avPackage;
    QByteArray fwPackage;
    QByteArray stalePackage = "an older firewall package";
    std::mutex answersMutex;
    QStringList answers; // statuses the package routes gave, in order
    std::atomic<int> slowPiecesSent{0};
    QString stallMs;    // NORVEL_TEST_STALL_MS for the run, empty for the default
    QString signer;     // NORVEL_TEST_PACKAGE_SIGNER for the run, empty for none
    QString proxy;      // http_proxy for the run, also for 127.0.0.1; empty for none
    QString mountPoint; // a tmpfs to unmount after the row
    std::unique_ptr<QTcpServer> silentServer;
};

Q_DECLARE_METATYPE(tst_CommandLine::Program)

namespace {

const char LastModified[] = "Sat, 12 Dec 2026 08:00:00 GMT";
const QDateTime LastModifiedTime(QDate(2026, 12, 12), QTime(8, 0), Qt::UTC);
const QDateTime StaleTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
const int Timeout = 20000;

#ifdef Q_OS_LINUX
// Whether files in folder keep extended attributes, where a saved package keeps its entity tag.
bool keepsAttributes(const QString &folder)
{
    const QByteArray probe = QFile::encodeName(folder + u"/.probe"_s);
    QFile file(QString::fromUtf8(probe));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    const bool kept = ::setxattr(probe.constData(), "user.probe", "1", 1, 0) == 0;
    file.remove();
    return kept;
}
#endif

// Answers a request for package as a server of byte ranges does: from the byte the Range field
// names, with 206, else whole. With breaks, the answer breaks off after 64 KiB of a body it
// announced whole.
void answerRange(const TestServer::Request &req, TestServer::Response &res,
                 const QByteArray &package, bool breaks)
{
    res.setHeader("Accept-Ranges", "bytes");
    const std::string range = req.header("Range");
    const long long from = range.empty() ? 0 : std::stoll(range.substr(6));
    if (from > 0) {
        res.status = 206;
        res.setHeader("Content-Range", "bytes " + std::to_string(from) + "-" +
                                           std::to_string(package.size() - 1) + "/" +
                                           std::to_string(package.size()));
    }
    res.setStream(package.size() - from, "application/octet-stream",
                  [package, from, breaks](long long offset, std::string &piece) {
                      if (breaks && offset >= 65536)
                          return false;
                      piece = package.mid(from + offset, 65536).toStdString();
                      return true;
                  });
}

// An earlier package as an older run left it: these bytes, with StaleTime as their time.
bool writeStale(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.flush(); // a later flush would set the time anew
    return file.setFileTime(StaleTime, QFileDevice::FileModificationTime);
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
    servePage(EncodeCodePage936(page));
    stallMs.clear();
    signer.clear();
    proxy.clear();
    servePackage("/files/Xav2009.exe", avPackage, false);
    servePackage("/files/Xfw2009.exe", fwPackage, false);
}

void tst_CommandLine::cleanup()
{
    if (!mountPoint.isEmpty()) {
        QProcess::execute(u"umount"_s, {mountPoint});
        mountPoint.clear();
    }
    silentServer.reset();
    server.reset();
    work.reset();
}

// The update page; each request for it counts as "page" among the answers.
void tst_CommandLine::servePage(const QByteArray &body)
{
    server->route("/update/norvel.htm",
                  [this, body](const TestServer::Request &, TestServer::Response &res) {
                      {
                          std::lock_guard<std::mutex> lock(answersMutex);
                          answers.append(u"page"_s);
                      }
                      res.setContent(body.toStdString(), "text/html");
                  });
    pageBytes = body.size();
}

bool tst_CommandLine::mountTmpfs(const QString &options)
{
#ifdef Q_OS_LINUX
    if (::geteuid() != 0)
        return false;
    const QString pkgs = work->filePath(u"pkgs"_s);
    if (!QDir().mkpath(pkgs) ||
        QProcess::execute(u"mount"_s,
                          {u"-t"_s, u"tmpfs"_s, u"-o"_s, options, u"norvel-test"_s, pkgs}) != 0)
        return false;
    mountPoint = pkgs;
    return true;
#else
    Q_UNUSED(options);
    return false;
#endif
}

// A package as a plain file server sends it: with Last-Modified, and 304 to a request whose
// If-Modified-Since names that very time (what nginx does by default).
void tst_CommandLine::servePackage(const std::string &path, const QByteArray &body, bool slow)
{
    server->route(path,
                  [this, body, slow](const TestServer::Request &req, TestServer::Response &res) {
                      const bool current = req.header("If-Modified-Since") == LastModified;
                      {
                          std::lock_guard<std::mutex> lock(answersMutex);
                          answers.append(current ? u"304"_s : u"200"_s);
                      }
                      res.setHeader("Last-Modified", LastModified);
                      if (current) {
                          res.status = 304;
                          return;
                      }
                      if (!slow) {
                          res.setContent(body.toStdString(), "application/octet-stream");
                          return;
                      }
                      // Ten megabytes in small pieces: a download that is surely still running when
                      // the test interrupts it.
                      res.setStream(10 * 1024 * 1024, "application/octet-stream",
                                    [this](long long, std::string &piece) {
                                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                        piece.assign(16 * 1024, 'x');
                                        ++slowPiecesSent;
                                        return true;
                                    });
                  });
}

QProcess *tst_CommandLine::run(Program program, const QStringList &args, bool asNobody)
{
    QProcess *process = newProcess();
    const QString path =
        program == Program::Real ? QStringLiteral(NORVEL_DL) : QStringLiteral(CLI_DRIVER);
    if (asNobody)
        process->start(
            u"setpriv"_s,
            QStringList{u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, path} + args);
    else
        process->start(path, args);
    return process;
}

QProcess *tst_CommandLine::newProcess()
{
    auto *process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display of any kind: a program that tried to load a platform plugin would abort.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    env.insert(u"NORVEL_TEST_UPDATE_INFO_URL"_s, pageUrl);
    if (!stallMs.isEmpty())
        env.insert(u"NORVEL_TEST_STALL_MS"_s, stallMs);
    if (!signer.isEmpty())
        env.insert(u"NORVEL_TEST_PACKAGE_SIGNER"_s, signer);
    if (QFile::exists(work->filePath(u"roots.pem"_s)))
        env.insert(u"NORVEL_TEST_PACKAGE_SIGNER_ROOTS"_s, work->filePath(u"roots.pem"_s));
    // The signers that first signed packages keep go to the run's own configuration on Linux,
    // never the user's. (Under Wine they would go to the prefix's: the rows that keep one skip
    // there.)
    env.insert(u"XDG_CONFIG_HOME"_s, work->filePath(u"config"_s));
    // The real program's addresses are the maker's: should it ever try to reach them, its
    // requests go to a dead port on 127.0.0.1 rather than out of this machine.
    const QString deadProxy = u"http://127.0.0.1:%1"_s.arg(TestServer::deadPort());
    env.insert(u"http_proxy"_s, deadProxy);
    env.insert(u"https_proxy"_s, deadProxy);
    env.insert(u"no_proxy"_s, u"127.0.0.1"_s);
    if (!proxy.isEmpty()) {
        env.insert(u"http_proxy"_s, proxy);
        env.remove(u"no_proxy"_s);
    }
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(work->path());
    return process;
}

QString tst_CommandLine::expand(QString text) const
{
    return text.replace(u"%DIR%"_s, QDir::toNativeSeparators(work->filePath(u"pkgs"_s)))
        .replace(u"%PAGE%"_s, pageUrl)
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
    // Texts standard error holds; one that starts with "=" is a whole line there.
    QTest::addColumn<QStringList>("errHas");
    QTest::addColumn<int>("errCount");      // number of lines there, -1 for any
    QTest::addColumn<QStringList>("files"); // what the folder holds afterwards
    QTest::addColumn<QString>("statuses");  // the package routes' answers

    const QString av = u"%DIR%/Xav2009.exe"_s;
    const QString fw = u"%DIR%/Xfw2009.exe"_s;
    const QStringList getBoth{u"--get"_s, u"both"_s, u"--dir"_s, u"%DIR%"_s};
    const QStringList both{u"Xav2009.exe=av"_s, u"Xfw2009.exe=fw"_s};
    const QString siteText = u"下载出错，请访问WWW.QUARVO.NET进行升级！"_s;
    const QString saveText = u"下载出错：文件保存错误！"_s;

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
        << 4 << QStringList{} << 0 << QStringList{} << u"page"_s;
    QTest::newRow("--get both saves both, paths printed")
        << Program::Driver << Setup::None << getBoth << 0 << QStringList{av, fw} << 2
        << QStringList{u"Xav2009.exe: saved, 300k, unsigned"_s,
                       u"Xfw2009.exe: saved, 100k, unsigned"_s}
        << 2 << both << u"page 200 200"_s;
    QTest::newRow("--get both again: both current")
        << Program::Driver << Setup::EarlierGet << getBoth << 0 << QStringList{av, fw} << 2
        << QStringList{u"Xav2009.exe: current"_s, u"Xfw2009.exe: current"_s} << 2 << both
        << u"page 304 304"_s;
    QTest::newRow("--force downloads current files")
        << Program::Driver << Setup::EarlierGet << getBoth + QStringList{u"--force"_s} << 0
        << QStringList{av, fw} << 2 << QStringList{u"saved"_s} << 2 << both << u"page 200 200"_s;
    QTest::newRow("an older file is replaced")
        << Program::Driver << Setup::StaleFirewall
        << QStringList{u"--get"_s, u"firewall"_s, u"--dir"_s, u"%DIR%"_s} << 0 << QStringList{fw}
        << 1 << QStringList{u"Xfw2009.exe: saved"_s} << 1 << QStringList{u"Xfw2009.exe=fw"_s}
        << u"page 200"_s;
    QTest::newRow("--quiet prints nothing")
        << Program::Driver << Setup::None << getBoth + QStringList{u"--quiet"_s} << 0
        << QStringList{} << 0 << QStringList{} << 0 << both << u"page 200 200"_s;
    QTest::newRow("missing package")
        << Program::Driver << Setup::MissingFirewall << getBoth << 1 << QStringList{av} << 1
        << QStringList{u"="_s + siteText + u" (%URL%/files/Xfw2009.exe: HTTP 404)"_s} << 2
        << QStringList{u"Xav2009.exe=av"_s} << u"page 200 404"_s;
    // The addresses are the lower-cased page's; the page's own spelling is asked for once.
    QTest::newRow("case-sensitive server: both found as the page spells them")
        << Program::Driver << Setup::CaseSensitiveServer << getBoth << 0 << QStringList{av, fw} << 2
        << QStringList{u"Xav2009.exe: HTTP 404 at %URL%/files/Xav2009.exe, asking "
                       u"%URL%/Files/Xav2009.exe"_s,
                       u"Xav2009.exe: saved, 300k, unsigned"_s,
                       u"Xfw2009.exe: HTTP 404 at %URL%/files/Xfw2009.exe, asking "
                       u"%URL%/Files/Xfw2009.exe"_s,
                       u"Xfw2009.exe: saved, 100k, unsigned"_s}
        << 4 << both << u"404 200 404 200"_s;
    // Neither spelling has it: one failure, after the second address was asked.
    QTest::newRow("case-sensitive server, package at neither spelling")
        << Program::Driver << Setup::CaseSensitiveServerMissingFirewall << getBoth << 1
        << QStringList{av} << 1
        << QStringList{u"Xfw2009.exe: HTTP 404 at %URL%/files/Xfw2009.exe, asking "
                       u"%URL%/Files/Xfw2009.exe"_s,
                       u"="_s + siteText + u" (%URL%/Files/Xfw2009.exe: HTTP 404)"_s}
        << 4 << QStringList{u"Xav2009.exe=av"_s} << u"404 200 404 404"_s;
    // The 404 came from where the redirect led: the line names that address.
    QTest::newRow("case-sensitive server, the lower-cased address sent on to a mirror")
        << Program::Driver << Setup::CaseSensitiveMirror
        << QStringList{u"--get"_s, u"firewall"_s, u"--dir"_s, u"%DIR%"_s} << 0 << QStringList{fw}
        << 1
        << QStringList{u"Xfw2009.exe: HTTP 404 at %URL%/mirror/files/Xfw2009.exe, asking "
                       u"%URL%/Files/Xfw2009.exe"_s,
                       u"Xfw2009.exe: saved, 100k, unsigned"_s}
        << 2 << QStringList{u"Xfw2009.exe=fw"_s} << u"404 200"_s;
    QTest::newRow("server down") << Program::Driver << Setup::ServerDown << getBoth << 1
                                 << QStringList{} << 0
                                 << QStringList{u"="_s + siteText +
                                                u" (%PAGE%: connection refused)"_s}
                                 << 1 << QStringList{} << QString();
    QTest::newRow("server silent")
        << Program::Driver << Setup::SilentServer << getBoth << 1 << QStringList{} << 0
        << QStringList{u"="_s + siteText + u" (%PAGE%: no answer for 1 s)"_s} << 1 << QStringList{}
        << QString();
    // Following the link would ask about the other file's time and keep the link (304).
    QTest::newRow("a link at the name is replaced, not followed")
        << Program::Driver << Setup::LinkToNewer
        << QStringList{u"--get"_s, u"antivirus"_s, u"--dir"_s, u"%DIR%"_s} << 0 << QStringList{av}
        << 1 << QStringList{u"Xav2009.exe: saved"_s} << 1
        << QStringList{u"Xav2009.exe=av"_s, u"stray other.bin"_s} << u"page 200"_s;
    // Refused before the page is asked for.
    QTest::newRow("--dir is a file")
        << Program::Driver << Setup::FolderIsFile << getBoth << 1 << QStringList{} << 0
        << QStringList{u"="_s + saveText + u" (%DIR%: Not a directory)"_s} << 1 << QStringList{}
        << QString();
    QTest::newRow("--dir on a read-only mount")
        << Program::Driver << Setup::ReadOnlyFolder << getBoth << 1 << QStringList{} << 0
        << QStringList{u"="_s + saveText + u" (%DIR%: Read-only file system)"_s} << 1
        << QStringList{} << QString();
    QTest::newRow("--dir fills up")
        << Program::Driver << Setup::SmallFolder << getBoth << 1 << QStringList{fw} << 1
        << QStringList{u"="_s + saveText + u" (%DIR%/Xav2009.exe: No space left on device)"_s,
                       u"Xfw2009.exe: saved"_s}
        << 2 << QStringList{u"Xfw2009.exe=fw"_s} << u"page 200 200"_s;
    QTest::newRow("page cannot be taken apart")
        << Program::Driver << Setup::BrokenPage << getBoth << 2 << QStringList{} << 0
        << QStringList{u"=信息有误，请访问WWW.QUARVO.NET进行升级！ "
                       u"(%PAGE%: not an update page (no version notes))"_s}
        << 1 << QStringList{} << u"page"_s;
    QTest::newRow("page without end: refused past 1 MiB")
        << Program::Driver << Setup::EndlessPage << getBoth << 2 << QStringList{} << 0
        << QStringList{u"=信息有误，请访问WWW.QUARVO.NET进行升级！ "
                       u"(%PAGE%: more than 1048576 bytes)"_s}
        << 1 << QStringList{} << QString();
    QTest::newRow("--check with terminal control sequences in the page")
        << Program::Driver << Setup::EscapingPage << QStringList{u"--check"_s} << 0
        << QStringList{u"V21.0\uFFFD]0;owned\uFFFD \uFFFD[2J\uFFFD8m隐藏\uFFFD[0m 坏\uFFFD好 \uFFFD[1A\uFFFD\uFFFD"_s,
                       u"%URL%/files/Xav2009.exe"_s, u"%URL%/files/Xfw2009.exe"_s}
        << 3 << QStringList{} << 0 << QStringList{} << QString();
    QTest::newRow("SIGINT mid-download")
        << Program::Driver << Setup::SlowStaleFirewall << getBoth << 130 << QStringList{av} << 1
        << QStringList{u"Xav2009.exe: saved"_s, u"interrupted"_s} << 2
        << QStringList{u"Xav2009.exe=av"_s, u"Xfw2009.exe=old"_s} << u"page 200 200"_s;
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
        QVERIFY(writeStale(pkgs + u"/Xfw2009.exe"_s, stalePackage));
        if (setup == Setup::SlowStaleFirewall)
            servePackage("/files/Xfw2009.exe", fwPackage, true);
        break;
    }
    case Setup::MissingFirewall:
        server->route("/files/Xfw2009.exe",
                      [this](const TestServer::Request &, TestServer::Response &res) {
                          std::lock_guard<std::mutex> lock(answersMutex);
                          answers.append(u"404"_s);
                          res.status = 404;
                          res.setContent("<html><body>not found</body></html>", "text/html");
                      });
        break;
    case Setup::CaseSensitiveServer:
    case Setup::CaseSensitiveServerMissingFirewall:
    case Setup::CaseSensitiveMirror: {
        const QString page =
            u"<p>最新官方安装程序V21.0 下载：<a href=\"%1Xav2009.exe\">杀毒</a></p>"_s.arg(
                server->url("/Files/"));
        server->serve("/update/norvel.htm", EncodeCodePage936(page).toStdString(), "text/html");
        servePackage("/Files/Xav2009.exe", avPackage, false);
        std::vector<const char *> missing{"/files/Xav2009.exe", "/files/Xfw2009.exe"};
        if (setup == Setup::CaseSensitiveServerMissingFirewall)
            missing.push_back("/Files/Xfw2009.exe");
        else
            servePackage("/Files/Xfw2009.exe", fwPackage, false);
        if (setup == Setup::CaseSensitiveMirror) {
            server->redirect("/files/Xfw2009.exe",
                             server->url("/mirror/files/Xfw2009.exe").toStdString());
            missing.back() = "/mirror/files/Xfw2009.exe";
        }
        for (const char *lower : missing) {
            server->route(lower, [this](const TestServer::Request &, TestServer::Response &res) {
                std::lock_guard<std::mutex> lock(answersMutex);
                answers.append(u"404"_s);
                res.status = 404;
                res.setContent("<html><body>not found</body></html>", "text/html");
            });
        }
        break;
    }
    case Setup::BrokenPage:
        servePage("<p>maintenance</p>");
        break;
    case Setup::EndlessPage: {
        TestServer::Stream endless;
        endless.endless = true;
        server->serve("/update/norvel.htm", endless);
        break;
    }
    case Setup::EscapingPage: {
        // Sets the terminal's title, clears the screen, colours and hides text, and goes back
        // to the start of the line to print over what came before; DEL and APC (U+009F), the
        // two ends of the range DEL and C1 span.
        const QString page =
            u"<p>最新官方安装程序V21.0\x1b]0;owned\x07 &#27;[2J&#x9b;8m隐藏&#x1b;[0m "
            u"坏&#13;好 \x1b[1A\x7f&#x9f; 下载：%1Xav2009.exe</p>"_s.arg(server->url("/files/"));
        server->serve("/update/norvel.htm", EncodeCodePage936(page).toStdString(), "text/html");
        break;
    }
    case Setup::ServerDown:
        pageUrl = u"http://127.0.0.1:%1/update/norvel.htm"_s.arg(TestServer::deadPort());
        break;
    case Setup::SilentServer:
        // Listening but never accepting: the system completes the connection, and the request
        // goes unanswered.
        silentServer = std::make_unique<QTcpServer>();
        QVERIFY(silentServer->listen(QHostAddress::LocalHost, 0));
        pageUrl = u"http://127.0.0.1:%1/update/norvel.htm"_s.arg(silentServer->serverPort());
        stallMs = u"1000"_s;
        break;
    case Setup::LinkToNewer: {
        QVERIFY(QDir().mkpath(pkgs));
        QFile other(work->filePath(u"other.bin"_s));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("not a package");
        other.flush();
        QVERIFY(other.setFileTime(LastModifiedTime, QFileDevice::FileModificationTime));
        other.close();
        if (!QFile::link(other.fileName(), pkgs + u"/Xav2009.exe"_s))
            QSKIP("This system cannot make a symbolic link here");
        break;
    }
    case Setup::FolderIsFile: {
        QFile file(pkgs);
        QVERIFY(file.open(QIODevice::WriteOnly));
        break;
    }
    case Setup::ReadOnlyFolder:
        if (!mountTmpfs(u"ro,size=64k"_s))
            QSKIP("A read-only folder needs a read-only mount here, which needs root (and the "
                  "right to mount): root ignores permission bits");
        break;
    case Setup::SmallFolder:
        // Room for the firewall package (100 KiB) but not for the antivirus one (300 KiB).
        if (!mountTmpfs(u"size=200k"_s))
            QSKIP("A full disk is made as a small tmpfs mount, which needs root (and the right "
                  "to mount)");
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
    QByteArray out = process->readAllStandardOutput();
    QByteArray err = process->readAllStandardError();
#ifdef Q_OS_WIN
    // Text written to a pipe on Windows ends its lines with CR LF; a CR alone is still caught.
    out.replace("\r\n", "\n");
    err.replace("\r\n", "\n");
#endif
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
        // Paths are printed with the system's separators; addresses keep their slashes.
        const QString wanted =
            line.startsWith(u"%URL%"_s) ? expand(line) : QDir::toNativeSeparators(expand(line));
        from = outSeen.indexOf(wanted, from);
        QVERIFY2(from >= 0, qPrintable(u"no line "_s + expand(line) + report));
    }

    const QStringList errSeen = lines(err);
    if (errCount >= 0)
        QVERIFY2(errSeen.size() == errCount, qPrintable(report));
    for (QString text : errHas) {
        const bool wholeLine = text.startsWith(u'=');
        if (wholeLine)
            text.remove(0, 1);
        // Paths are printed with the system's separators; addresses keep their slashes.
        text = text.contains(u"%URL%"_s) || text.contains(u"%PAGE%"_s)
                   ? expand(text)
                   : QDir::toNativeSeparators(expand(text));
        QVERIFY2(wholeLine ? errSeen.contains(text) : QString::fromUtf8(err).contains(text),
                 qPrintable(text + report));
    }
    // Standard error is a pipe here, not a terminal: no progress line redrawn in place. And
    // nothing else a terminal obeys, whatever the page or the server sent.
    for (const QByteArray &output : {out, err}) {
        for (const QChar c : QString::fromUtf8(output)) {
            QVERIFY2(c == u'\n' || c == u'\t' || !(c < u' ' || (c >= u'\x7f' && c <= u'\x9f')),
                     qPrintable(u"control character %1%2"_s.arg(c.unicode()).arg(report)));
        }
    }

    QCOMPARE(folderContents(), files);
    {
        std::lock_guard<std::mutex> lock(answersMutex);
        QCOMPARE(answers.join(u' '), statuses);
    }
}

// A package saved read-only earlier (as an installer's files often are) is replaced, and the
// replacement carries the server's time, so that the next run finds it current.
void tst_CommandLine::readOnlyEarlierPackageTakesTheServersTime()
{
#ifdef Q_OS_UNIX
    // Root may write to a read-only file: the fault shows only for an ordinary user.
    const bool asNobody = ::geteuid() == 0;
    if (asNobody && !QFile::exists(u"/usr/bin/setpriv"_s))
        QSKIP("running as an ordinary user needs setpriv (util-linux)");
    const QString pkgs = work->filePath(u"pkgs"_s);
    QVERIFY(QDir().mkpath(pkgs));
    const QString path = pkgs + u"/Xfw2009.exe"_s;
    QVERIFY(writeStale(path, stalePackage));
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ReadOther));
    if (asNobody) {
        // nobody's own read-only file, in a folder nobody may write to.
        QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        QVERIFY(::chown(QFile::encodeName(pkgs).constData(), 65534, 65534) == 0);
        QVERIFY(QFile::setPermissions(work->path(), QFile::permissions(work->path()) |
                                                        QFileDevice::ExeOther |
                                                        QFileDevice::ReadOther));
    }

    const QStringList args{u"--get"_s, u"firewall"_s, u"--dir"_s, pkgs};
    for (const char *expected : {"Xfw2009.exe: saved", "Xfw2009.exe: current"}) {
        QProcess *process = run(Program::Driver, args, asNobody);
        QVERIFY2(process->waitForStarted(Timeout), qPrintable(process->errorString()));
        QVERIFY(process->waitForFinished(Timeout));
        const QString err = QString::fromUtf8(process->readAllStandardError());
        if (asNobody && process->exitCode() == 126)
            QSKIP("nobody may not run the test driver here (its folder is not open to others)");
        QVERIFY2(process->exitCode() == 0, qPrintable(err));
        QVERIFY2(err.contains(QString::fromUtf8(expected)), qPrintable(err));
        QVERIFY2(!err.contains(u"time"_s), qPrintable(err));
        QCOMPARE(folderContents(), QStringList{u"Xfw2009.exe=fw"_s});
    }
    std::lock_guard<std::mutex> lock(answersMutex);
    QCOMPARE(answers.join(u' '), u"page 200 page 304"_s);
#else
    QSKIP("read-only files are made with Unix permissions in this test");
#endif
}

// A package is checked on the save's thread before it is put in place: one the build's signer
// did not sign fails like a file that cannot be had, with the cause after it, and the earlier
// package stays as it was.
void tst_CommandLine::packageSignature_data()
{
    QTest::addColumn<QString>("signerRule"); // fixed at "build" time; empty: none
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("kept"); // the kept signers' file before, empty for none
    // On the failure line, or what the saved line ends with; %1: the kept signers' file.
    QTest::addColumn<QString>("said");

    const QString maker = u"C=CN, O=Quarvo Test Ltd"_s;
    QTest::newRow("the maker's signature")
        << maker << u"signed.exe"_s << 0 << QByteArray() << u", signed by Quarvo Test Ltd"_s;
    QTest::newRow("another signer") << maker << u"other-signer.exe"_s << 1 << QByteArray()
                                    << u"not signed by Quarvo Test Ltd; signed by Other Soft Ltd"_s;
    QTest::newRow("unsigned when a signer is fixed")
        << maker << u"program.exe"_s << 1 << QByteArray() << u"no signature"_s;
    QTest::newRow("unsigned, no signer fixed or kept")
        << QString() << u"program.exe"_s << 0 << QByteArray() << u", unsigned"_s;
    QTest::newRow("the first signer kept, and where")
        << QString() << u"signed.exe"_s << 0 << QByteArray()
        << u", signed by Quarvo Test Ltd, kept for Xav2009.exe in %1"_s;
    QTest::newRow("kept signers that cannot be read")
        << QString() << u"program.exe"_s << 1 << QByteArray("[Xav2009.exe\n")
        << u"the kept signers in %1 cannot be read (line 1 is not a package's name in [ ]); "
           u"repair the file, or remove it to forget every kept signer"_s;
}

void tst_CommandLine::packageSignature()
{
    QFETCH(QString, signerRule);
    QFETCH(QString, fixture);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, kept);
    QFETCH(QString, said);
    const QString keptFile = work->filePath(u"config/norvel-dl/signers"_s);
    if (said.contains(u"%1"))
        said = said.arg(QDir::toNativeSeparators(keptFile));
#ifdef Q_OS_WIN
    if (signerRule.isEmpty() && (fixture == u"signed.exe"_s || !kept.isEmpty()))
        QSKIP("signers are kept in the Wine prefix's configuration, not the run's own");
#endif
    if (!kept.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(keptFile).absolutePath()));
        QFile file(keptFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kept);
    }

    const auto resource = [](const QString &name) {
        QFile file(u":/signature/fixtures/"_s + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray package = resource(fixture);
    QVERIFY(!package.isEmpty());
    {
        QFile roots(work->filePath(u"roots.pem"_s));
        QVERIFY(roots.open(QIODevice::WriteOnly));
        roots.write(resource(u"root.pem"_s));
    }
    signer = signerRule;
    servePackage("/files/Xav2009.exe", package, false);
    const QString pkgs = work->filePath(u"pkgs"_s);
    QVERIFY(QDir().mkpath(pkgs));
    QVERIFY(writeStale(pkgs + u"/Xav2009.exe"_s, stalePackage));

    QProcess *process = run(Program::Driver, {u"--get"_s, u"antivirus"_s, u"--dir"_s, pkgs});
    QVERIFY2(process->waitForFinished(Timeout), qPrintable(process->errorString()));
    const QString err = QString::fromUtf8(process->readAllStandardError());
    QVERIFY2(process->exitCode() == exitCode, qPrintable(err));
    QFile saved(pkgs + u"/Xav2009.exe"_s);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    if (exitCode == 0) {
        QCOMPARE(saved.readAll(), package);
        // Told who signed it and where that signer is kept, or that nobody did.
        const QStringList lines = err.split(u'\n').filter(u"Xav2009.exe: saved, "_s);
        QVERIFY2(lines.size() == 1 && lines.first().trimmed().endsWith(said), qPrintable(err));
        return;
    }
    QVERIFY2(err.contains(u"下载出错，请访问WWW.QUARVO.NET进行升级！"_s), qPrintable(err));
    QVERIFY2(err.contains(said), qPrintable(err));
    QCOMPARE(saved.readAll(), stalePackage);
    QCOMPARE(QFileInfo(saved).lastModified().toUTC(), StaleTime);
    QCOMPARE(QDir(pkgs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"Xav2009.exe"_s});
}

// The entity tag a server gave a package is kept with the file and asked by at the next run
// (If-None-Match beside If-Modified-Since), so that a server that knows tags decides by them:
// an older build put back at the maker (its time older than the saved file's) arrives, and a
// server that answers entity tags alone (as BusyBox httpd does) sends nothing that has not
// changed.
void tst_CommandLine::entityTags_data()
{
    QTest::addColumn<bool>("answersByTime"); // the server also answers If-Modified-Since
    QTest::addColumn<bool>("putBack");       // the second run finds an older build put back
    QTest::addColumn<QString>("expected");   // the package route's answers, both runs

    QTest::newRow("nothing changed") << true << false << u"200 304"_s;
    QTest::newRow("an older build put back") << true << true << u"200 200"_s;
    QTest::newRow("entity tags alone, nothing changed") << false << false << u"200 304"_s;
    QTest::newRow("entity tags alone, an older build put back") << false << true << u"200 200"_s;
}

void tst_CommandLine::entityTags()
{
#ifndef Q_OS_LINUX
    QSKIP("the tag is kept in a file's stream on Windows, and Wine keeps no streams");
#else
    QFETCH(bool, answersByTime);
    QFETCH(bool, putBack);
    QFETCH(QString, expected);
    const QString pkgs = work->filePath(u"pkgs"_s);
    QVERIFY(QDir().mkpath(pkgs));
    if (!keepsAttributes(pkgs))
        QSKIP("the test's folder keeps no extended attributes (the file system or mount)");
    // The build on the server: its bytes, tag and time. The put-back one is older.
    struct Build
    {
        QByteArray bytes;
        std::string tag;
        std::string time;
    };
    const Build newer{avPackage, "\"av-2\"", "Sat, 12 Dec 2026 08:00:00 GMT"};
    const Build older{packageBytes(200 * 1024 + 3, 7), "W/\"av-1\"",
                      "Sat, 05 Dec 2026 08:00:00 GMT"};
    auto current = std::make_shared<Build>(newer);
    auto seen = std::make_shared<QStringList>();
    server->route("/files/Xav2009.exe", [=](const TestServer::Request &req,
                                            TestServer::Response &res) {
        res.setHeader("ETag", current->tag);
        res.setHeader("Last-Modified", current->time);
        const std::string ifNoneMatch = req.header("If-None-Match");
        // RFC 9110: If-None-Match, when sent, decides; If-Modified-Since only without it,
        // as "not changed since": a file put back with an older time passes it.
        const auto date = [](const std::string &text) {
            QString rfc2822 = QString::fromStdString(text);
            return QDateTime::fromString(rfc2822.replace(u" GMT"_s, u" +0000"_s), Qt::RFC2822Date);
        };
        const QDateTime since = date(req.header("If-Modified-Since"));
        const bool same = !ifNoneMatch.empty() ? ifNoneMatch == current->tag
                          : answersByTime      ? since.isValid() && date(current->time) <= since
                                               : false;
        seen->append(same ? u"304"_s : u"200"_s);
        if (same)
            res.status = 304;
        else
            res.setContent(current->bytes.toStdString(), "application/octet-stream");
    });

    for (int round = 0; round < 2; ++round) {
        if (round == 1 && putBack)
            *current = older;
        QProcess *process = run(Program::Driver, {u"--get"_s, u"antivirus"_s, u"--dir"_s, pkgs});
        QVERIFY2(process->waitForFinished(Timeout), qPrintable(process->errorString()));
        QVERIFY2(process->exitCode() == 0, process->readAllStandardError().constData());
    }
    QCOMPARE(seen->join(u' '), expected);
    QFile saved(pkgs + u"/Xav2009.exe"_s);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), current->bytes);
#endif
}

// The tag kept with the file is the one the next run sends back, whatever its form and however
// the file came: weak, and after a download that broke off and was resumed (the file's size is
// then that of both requests together). The server answers by tags alone.
void tst_CommandLine::entityTagAskedBack_data()
{
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<bool>("resumed");     // the first answer breaks off, and the rest is asked for
    QTest::addColumn<QString>("expected"); // the package route's answers, both runs

    QTest::newRow("a weak tag") << QByteArray("W/\"av-w\"") << false << u"200 304"_s;
    QTest::newRow("a strong tag, after a resume")
        << QByteArray("\"av-r\"") << true << u"200 206 304"_s;
    QTest::newRow("a weak tag, after a resume")
        << QByteArray("W/\"av-rw\"") << true << u"200 206 304"_s;
}

void tst_CommandLine::entityTagAskedBack()
{
#ifndef Q_OS_LINUX
    QSKIP("the tag is kept in a file's stream on Windows, and Wine keeps no streams");
#else
    QFETCH(QByteArray, tag);
    QFETCH(bool, resumed);
    QFETCH(QString, expected);
    const QString pkgs = work->filePath(u"pkgs"_s);
    QVERIFY(QDir().mkpath(pkgs));
    if (!keepsAttributes(pkgs))
        QSKIP("the test's folder keeps no extended attributes (the file system or mount)");
    const QByteArray package = avPackage;
    auto seen = std::make_shared<QStringList>();
    auto cut = std::make_shared<std::atomic<bool>>(resumed);
    server->route("/files/Xav2009.exe",
                  [=](const TestServer::Request &req, TestServer::Response &res) {
                      res.setHeader("ETag", tag.toStdString());
                      res.setHeader("Last-Modified", LastModified);
                      if (req.header("If-None-Match") == tag.toStdString()) {
                          seen->append(u"304"_s);
                          res.status = 304;
                          return;
                      }
                      seen->append(req.header("Range").empty() ? u"200"_s : u"206"_s);
                      answerRange(req, res, package, cut->exchange(false));
                  });
    for (int round = 0; round < 2; ++round) {
        QProcess *process = run(Program::Driver, {u"--get"_s, u"antivirus"_s, u"--dir"_s, pkgs});
        QVERIFY2(process->waitForFinished(Timeout), qPrintable(process->errorString()));
        QVERIFY2(process->exitCode() == 0, process->readAllStandardError().constData());
    }
    QCOMPARE(seen->join(u' '), expected);
    QFile saved(pkgs + u"/Xav2009.exe"_s);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), package);
#endif
}

// A failure reached through a proxy names the proxy beside the address: one that cannot be
// reached is not the maker's site, and one that wants a password (a real Squid set up so) says
// so.
void tst_CommandLine::failureNamesTheProxy_data()
{
    QTest::addColumn<bool>("listening"); // false: nothing listens at the proxy's port
    QTest::addColumn<QString>("cause");

    QTest::newRow("nothing listens") << false << u"connection refused"_s;
    QTest::newRow("wants a password") << true << u"the proxy asks for a password (HTTP 407)"_s;
}

void tst_CommandLine::failureNamesTheProxy()
{
#ifdef Q_OS_WIN
    QSKIP("Windows' proxy comes from its Internet settings, not http_proxy (tst_proxy under Wine)");
#else
    QFETCH(bool, listening);
    QFETCH(QString, cause);
    std::unique_ptr<SquidProxy> squid;
    if (listening) {
        squid = std::make_unique<SquidProxy>(SquidProxy::PasswordRequired{});
        if (!squid->isRunning())
            SKIP_FOR_MISSING_PART(squid->whyNot());
    }
    proxy = listening ? squid->url() : u"http://127.0.0.1:%1"_s.arg(TestServer::deadPort());
    QProcess *process = run(Program::Driver, {u"--check"_s});
    QVERIFY2(process->waitForFinished(Timeout), qPrintable(process->errorString()));
    const QString err = QString::fromUtf8(process->readAllStandardError());
    QCOMPARE(process->exitCode(), 1);
    QCOMPARE(lines(err.toUtf8()),
             QStringList{u"下载出错，请访问WWW.QUARVO.NET进行升级！ (%1 via proxy %2: %3)"_s.arg(
                 pageUrl, proxy, cause)});
    if (squid)
        QVERIFY2(squid->accessLog().join(u' ').contains(u"/407 "_s),
                 qPrintable(squid->accessLog().join(u'\n')));
#endif
}

// A proxy's password, given in http_proxy, appears in nothing the program prints or writes: not
// on standard output or error (--verbose's lines included), not in any file it leaves in its
// folders, whether the proxy took the password or not. The proxy is named without it.
void tst_CommandLine::proxyPasswordNeverShows_data()
{
    QTest::addColumn<QString>("userInfo"); // before the proxy's "@127.0.0.1:<port>"
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("cause"); // of the failure line; empty for none

    const QString refused = u"the proxy did not accept the sign-in (Basic as alice)"_s;
    QTest::newRow("the right password, --verbose")
        << u"alice:s3cr3t%40Pw"_s << QStringList{u"--verbose"_s} << 0 << QString();
    QTest::newRow("a wrong password, --verbose")
        << u"alice:wr0ng%40Pw"_s << QStringList{u"--verbose"_s} << 1 << refused;
    QTest::newRow("a wrong password, --quiet")
        << u"alice:wr0ng%40Pw"_s << QStringList{u"--quiet"_s} << 1 << refused;
    // Where the user ends cannot be told: curl would take "Pw@127.0.0.1" for the host.
    QTest::newRow("a password with a bare @")
        << u"alice:s3cr3t@Pw"_s << QStringList{u"--verbose"_s} << 1 << u"malformed proxy address"_s;
}

void tst_CommandLine::proxyPasswordNeverShows()
{
#ifdef Q_OS_WIN
    QSKIP("Windows' proxy comes from its Internet settings, not http_proxy (tst_proxy under Wine)");
#else
    QFETCH(QString, userInfo);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, cause);
    SquidProxy::SignIn signIn;
    signIn.user = u"alice"_s;
    signIn.password = u"s3cr3t@Pw"_s;
    SquidProxy squid(signIn);
    if (!squid.isRunning())
        SKIP_FOR_MISSING_PART(squid.whyNot());
    const QString port = squid.url().section(u':', -1);
    proxy = u"http://%1@127.0.0.1:%2"_s.arg(userInfo, port);
    const QString pkgs = work->filePath(u"pkgs"_s);
    QProcess *process =
        run(Program::Driver, QStringList{u"--get"_s, u"both"_s, u"--dir"_s, pkgs} + options);
    QVERIFY2(process->waitForFinished(Timeout), qPrintable(process->errorString()));
    const QByteArray out = process->readAllStandardOutput();
    const QByteArray err = process->readAllStandardError();
    QVERIFY2(process->exitCode() == exitCode, err.constData());

    // Everything printed, and every file left under the run's folder (the packages' folder, the
    // configuration, the page).
    QList<QPair<QString, QByteArray>> written{{u"standard output"_s, out},
                                              {u"standard error"_s, err}};
    QDirIterator files(work->path(), QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        written.append({file.fileName(), file.readAll()});
    }
    for (const auto &[where, bytes] : written) {
        for (const char *secret : {"s3cr3t", "wr0ng"})
            QVERIFY2(!bytes.contains(secret),
                     qPrintable(where + u": "_s + QString::fromUtf8(bytes)));
    }
    const QString proxyName = u"http://127.0.0.1:"_s + port;
    if (options.contains(u"--verbose"_s) && cause != u"malformed proxy address"_s)
        QVERIFY2(err.contains(" via " + proxyName.toUtf8()), err.constData());
    if (!cause.isEmpty()) {
        const QString named =
            cause == u"malformed proxy address"_s ? u"(malformed address)"_s : proxyName;
        QVERIFY2(QString::fromUtf8(err).contains(u" via proxy %1: %2)"_s.arg(named, cause)),
                 err.constData());
    }
#endif
}

// --verbose: a line for every request, one ended on purpose told by why; a break: one line as it
// happens. --quiet silences both.
void tst_CommandLine::verboseAndRetryLines_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("expected"); // lines of standard error, %URL% the server
    // "cut": the first answer breaks off; "cut, then another file": and the server has another
    // file when the rest is asked for, whose range it sends all the same (as BusyBox httpd,
    // which ignores If-Range); "unchanged": the package is there, with the server's time.
    QTest::addColumn<QString>("serverDoes");

    const QString retry = u"Xav2009.exe: connection closed before the end; again in 1 s, attempt 2 "
                          u"of 20"_s;
    const qint64 size = 300 * 1024 + 17;
    QTest::newRow("a break, told")
        << QStringList{} << QStringList{retry, u"Xav2009.exe: saved, 300k, unsigned"_s} << u"cut"_s;
    QTest::newRow("--verbose")
        << QStringList{u"--verbose"_s}
        << QStringList{u"%URL%/update/norvel.htm direct: 200, %PAGE% bytes, ~"_s,
                       u"%URL%/files/Xav2009.exe direct: 200 (~), 65536 bytes, ~"_s, retry,
                       u"%URL%/files/Xav2009.exe direct, from byte 65536: 206, %1 bytes, ~"_s.arg(
                           size - 65536),
                       u"Xav2009.exe: saved, 300k, unsigned"_s}
        << u"cut"_s;
    QTest::newRow("--verbose --quiet")
        << QStringList{u"--verbose"_s, u"--quiet"_s} << QStringList{} << u"cut"_s;
    QTest::newRow("--verbose, a 304: not modified")
        << QStringList{u"--verbose"_s}
        << QStringList{u"%URL%/update/norvel.htm direct: 200, %PAGE% bytes, ~"_s,
                       u"%URL%/files/Xav2009.exe direct, if-modified-since: 304 (not modified), "
                       u"0 bytes, ~"_s,
                       u"Xav2009.exe: current, not downloaded"_s}
        << u"unchanged"_s;
    QTest::newRow("--verbose, resumed but the file changed")
        << QStringList{u"--verbose"_s}
        << QStringList{u"%URL%/update/norvel.htm direct: 200, %PAGE% bytes, ~"_s,
                       u"%URL%/files/Xav2009.exe direct: 200 (~), 65536 bytes, ~"_s,
                       retry,
                       u"%URL%/files/Xav2009.exe direct, from byte 65536: 206 (the file "
                       u"changed), 0 bytes, ~"_s,
                       u"Xav2009.exe: the file changed; again in ~ s, attempt 3 of 20"_s,
                       u"%URL%/files/Xav2009.exe direct: 200, %1 bytes, ~"_s.arg(size),
                       u"Xav2009.exe: saved, 300k, unsigned"_s}
        << u"cut, then another file"_s;
}

void tst_CommandLine::verboseAndRetryLines()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, expected);
    QFETCH(QString, serverDoes);
    // The first answer breaks off after 64 KiB of a body it announced whole; the retry asks for
    // the rest, which a server of ranges sends.
    auto requests = std::make_shared<std::atomic<int>>(0);
    const bool changes = serverDoes == u"cut, then another file"_s;
    const bool unchanged = serverDoes == u"unchanged"_s;
    const QByteArray first = avPackage;
    const QByteArray later = changes ? packageBytes(first.size(), 9) : first;
    server->route("/files/Xav2009.exe",
                  [=](const TestServer::Request &req, TestServer::Response &res) {
                      const int n = ++*requests;
                      const QByteArray package = n == 1 ? first : later;
                      res.setHeader("ETag", package == first ? "\"av\"" : "\"av-2\"");
                      res.setHeader("Last-Modified", LastModified);
                      if (req.header("If-Modified-Since") == LastModified) {
                          res.status = 304;
                          return;
                      }
                      // Ranges of whatever file it has now: it reads no If-Range.
                      answerRange(req, res, package, n == 1);
                  });
    const QString pkgs = work->filePath(u"pkgs"_s);
    if (unchanged) {
        QVERIFY(QDir().mkpath(pkgs));
        QFile there(pkgs + u"/Xav2009.exe"_s);
        QVERIFY(there.open(QIODevice::WriteOnly) && there.write(first) == first.size());
        QVERIFY(there.setFileTime(LastModifiedTime, QFileDevice::FileModificationTime));
    }
    QProcess *process =
        run(Program::Driver, QStringList{u"--get"_s, u"antivirus"_s, u"--dir"_s, pkgs} + options);
    QVERIFY2(process->waitForFinished(Timeout), qPrintable(process->errorString()));
    const QStringList err = lines(process->readAllStandardError());
    QVERIFY2(process->exitCode() == 0, qPrintable(err.join(u'\n')));
    QCOMPARE(err.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        // "~" stands for what varies: times, curl's words.
        QString pattern =
            QRegularExpression::escape(QString(expected[i])
                                           .replace(u"%URL%"_s, server->url(""))
                                           .replace(u"%PAGE%"_s, QString::number(pageBytes)));
        pattern.replace(u"\\~"_s, u".*"_s);
        // A Windows console's lines end in CR LF.
        const QString line = QString(err[i]).remove(u'\r');
        QVERIFY2(QRegularExpression(u"^"_s + pattern + u"$"_s).match(line).hasMatch(),
                 qPrintable(line + u"\n  expected: "_s + expected[i]));
    }
    QFile saved(pkgs + u"/Xav2009.exe"_s);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), later);
}

// BusyBox httpd, a small server many devices run, answers If-None-Match and ignores
// If-Modified-Since: a second --get both transfers nothing.
void tst_CommandLine::entityTagOnlyServerSendsNothingTwice()
{
#ifndef Q_OS_LINUX
    QSKIP("BusyBox httpd is a Linux program, and the tag is kept in a stream Wine does not keep");
#else
    const QString busybox = QStandardPaths::findExecutable(u"busybox"_s);
    QProcess applets;
    if (!busybox.isEmpty()) {
        applets.start(busybox, {u"--list"_s});
        applets.waitForFinished(5000);
    }
    if (busybox.isEmpty() || !applets.readAllStandardOutput().split('\n').contains("httpd"))
        SKIP_FOR_MISSING_PART(
            u"BusyBox with its httpd is not installed (Debian package busybox)"_s);
    const QString site = work->filePath(u"site"_s);
    QVERIFY(QDir().mkpath(site + u"/update"_s) && QDir().mkpath(site + u"/files"_s));
    const int port = TestServer::deadPort();
    const QString base = u"http://127.0.0.1:%1"_s.arg(port);
    const QString page =
        u"<p>最新官方安装程序<b>V21.0</b> 下载：<a href=\"%1/files/Xav2009.exe\">杀毒</a>"
        u"<a href=\"%1/files/Xfw2009.exe\">防火墙</a></p>"_s.arg(base);
    for (const auto &[name, bytes] : {std::pair{u"update/norvel.htm"_s, EncodeCodePage936(page)},
                                      std::pair{u"files/Xav2009.exe"_s, avPackage},
                                      std::pair{u"files/Xfw2009.exe"_s, fwPackage}}) {
        QFile file(site + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    QProcess httpd;
    httpd.start(busybox,
                {u"httpd"_s, u"-f"_s, u"-p"_s, u"127.0.0.1:%1"_s.arg(port), u"-h"_s, site});
    QVERIFY(httpd.waitForStarted(5000));
    pageUrl = base + u"/update/norvel.htm"_s;
    const QString pkgs = work->filePath(u"pkgs"_s);
    QVERIFY(QDir().mkpath(pkgs));
    if (!keepsAttributes(pkgs))
        QSKIP("the test's folder keeps no extended attributes (the file system or mount)");
    QStringList seen;
    for (int round = 0; round < 2; ++round) {
        QProcess *process = run(Program::Driver, {u"--get"_s, u"both"_s, u"--dir"_s, pkgs});
        QVERIFY2(process->waitForFinished(Timeout), qPrintable(process->errorString()));
        const QString err = QString::fromUtf8(process->readAllStandardError());
        QVERIFY2(process->exitCode() == 0, qPrintable(err));
        seen << err;
    }
    httpd.kill();
    httpd.waitForFinished(5000);
    QVERIFY2(seen[0].contains(u"Xav2009.exe: saved"_s) && seen[0].contains(u"Xfw2009.exe: saved"_s),
             qPrintable(seen[0]));
    QVERIFY2(seen[1].contains(u"Xav2009.exe: current, not downloaded"_s) &&
                 seen[1].contains(u"Xfw2009.exe: current, not downloaded"_s),
             qPrintable(seen[1]));
#endif
}

// A folder name in bytes that are not UTF-8 would come out of Qt's text as another name (with
// U+FFFD), be created and be reported: it is refused before anything is fetched or made.
void tst_CommandLine::dirThatIsNotTextIsRefused()
{
#ifdef Q_OS_WIN
    QSKIP("Windows hands the program its arguments as text; there are no bytes to check");
#else
    // QProcess takes arguments as text, so the shell makes the bytes.
    QProcess *process = newProcess();
    process->start(u"/bin/sh"_s,
                   {u"-c"_s, u"exec \"$0\" --get both --dir \"$(printf 'pk\\377gs')\""_s,
                    QStringLiteral(CLI_DRIVER)});
    QVERIFY2(process->waitForFinished(Timeout), qPrintable(process->errorString()));
    const QString err = QString::fromUtf8(process->readAllStandardError());
    QCOMPARE(process->exitCode(), 64);
    QVERIFY2(err.contains(u"Not valid UTF-8"_s), qPrintable(err));
    QCOMPARE(QString::fromUtf8(process->readAllStandardOutput()), QString());
    QCOMPARE(folderContents(), QStringList());
    QCOMPARE(server->totalHits(), 0);
#endif
}

// --force asks every cache on the way for the server's own file; without it, a cache may answer
// once it has asked the server whether its copy is still the file. Seen by the server itself.
void tst_CommandLine::forceAsksPastCaches_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("cacheControl");
    QTest::addColumn<QString>("pragma");

    QTest::newRow("--force") << QStringList{u"--force"_s} << u"no-cache"_s << u"no-cache"_s;
    QTest::newRow("without --force") << QStringList{} << u"max-age=0"_s << QString();
}

void tst_CommandLine::forceAsksPastCaches()
{
    QFETCH(QStringList, extra);
    QFETCH(QString, cacheControl);
    QFETCH(QString, pragma);

    QProcess *process =
        run(Program::Driver,
            QStringList{u"--get"_s, u"firewall"_s, u"--dir"_s, work->filePath(u"pkgs"_s)} + extra);
    QVERIFY(process->waitForFinished(Timeout));
    QVERIFY2(process->exitCode() == 0, process->readAllStandardError().constData());
    auto asked = [this](const char *name) {
        QStringList values;
        for (const std::string &value : server->requestHeader("/files/Xfw2009.exe", name))
            values << QString::fromStdString(value);
        return values;
    };
    QCOMPARE(asked("Cache-Control"), QStringList{cacheControl});
    QCOMPARE(asked("Pragma"), QStringList{pragma});
}

// libcurl is loaded when the first transfer starts: a library under its name that is not a
// libcurl this program can use fails the check with that cause, before any request.
void tst_CommandLine::unusableLibcurlFailsTheCheck_data()
{
    QTest::addColumn<QString>("library"); // found first under libcurl's name
    QTest::addColumn<QString>("cause");

    QTest::newRow("not libcurl") << u"" STAND_IN_LIBCURL ""_s
                                 << u"libcurl has no curl_version_info"_s;
    QTest::newRow("libcurl 7.84") << u"" OLD_LIBCURL ""_s
                                  << u"libcurl 7.84.0 is too old (7.85 or later is needed)"_s;
}

void tst_CommandLine::unusableLibcurlFailsTheCheck()
{
    QFETCH(QString, library);
    QFETCH(QString, cause);

    QProcess *process = newProcess();
    QString driver = u"" CLI_DRIVER ""_s;
#ifdef Q_OS_WIN
    // Windows looks in the program's folder first (Wine puts its own path before PATH): the
    // driver runs from a folder that holds the stand-in.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    driver = folder.filePath(QFileInfo(driver).fileName());
    QVERIFY(QFile::copy(u"" CLI_DRIVER ""_s, driver));
    QVERIFY(QFile::copy(library, folder.filePath(u"libcurl.dll"_s)));
#else
    QProcessEnvironment env = process->processEnvironment();
    const QString folder = QFileInfo(library).path();
    env.insert(u"LD_LIBRARY_PATH"_s, folder + u':' + env.value(u"LD_LIBRARY_PATH"_s));
    process->setProcessEnvironment(env);
#endif
    process->start(driver, {u"--check"_s});
    QVERIFY(process->waitForFinished(Timeout));
    const QString err = QString::fromUtf8(process->readAllStandardError());
    QCOMPARE(process->exitCode(), 1);
    QVERIFY2(err.contains(cause), qPrintable(err));
    QCOMPARE(server->totalHits(), 0);
}

void tst_CommandLine::windowNeedsADisplay_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("env"); // NAME=value, over an environment with no display
    QTest::addColumn<bool>("opens");      // whether the window starts (else the one-line refusal)

    QTest::newRow("no display") << QStringList{} << QStringList{} << false;
    QTest::newRow("an empty DISPLAY names none")
        << QStringList{} << QStringList{u"DISPLAY="_s, u"WAYLAND_DISPLAY="_s} << false;
    QTest::newRow("-platform offscreen")
        << QStringList{u"-platform"_s, u"offscreen"_s} << QStringList{} << true;
    QTest::newRow("QT_QPA_PLATFORM=offscreen")
        << QStringList{} << QStringList{u"QT_QPA_PLATFORM=offscreen"_s} << true;
}

// The program with no arguments but Qt's on a machine with no display (over ssh, in a
// container): Qt's default platform would abort the process; instead one line says what to do.
// A platform chosen by hand is Qt's to load: the window then starts and runs its check.
void tst_CommandLine::windowNeedsADisplay()
{
#ifdef Q_OS_WIN
    QSKIP("Windows always has its window system: the program never refuses the window there");
#else
    QFETCH(QStringList, args);
    QFETCH(QStringList, env);
    QFETCH(bool, opens);

    QProcess *process = newProcess();
    QProcessEnvironment environment = process->processEnvironment();
    for (const QString &pair : env)
        environment.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    // Qt says which plugins it loads: a refusal must come before any.
    environment.insert(u"QT_DEBUG_PLUGINS"_s, u"1"_s);
    // The window's check asks the test server, as a proxy, for the maker's page: the sign that
    // the window started, and nothing leaves the machine.
    environment.insert(u"http_proxy"_s, server->url(""));
    environment.insert(u"no_proxy"_s, QString());
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral(NORVEL_DL), args);
    QVERIFY2(process->waitForStarted(Timeout), qPrintable(process->errorString()));
    if (opens) {
        QTRY_VERIFY_WITH_TIMEOUT(
            server->totalHits() > 0 || process->state() == QProcess::NotRunning, Timeout);
        QVERIFY2(process->state() == QProcess::Running,
                 qPrintable(QString::fromUtf8(process->readAllStandardError())));
        // Closes the window as a logout does.
        QVERIFY(::kill(pid_t(process->processId()), SIGTERM) == 0);
    }
    QVERIFY(process->waitForFinished(Timeout));
    const QString err = QString::fromUtf8(process->readAllStandardError());
    QVERIFY2(process->exitStatus() == QProcess::NormalExit, qPrintable(err));
    if (opens) {
        QVERIFY2(process->exitCode() == 0, qPrintable(err));
        return;
    }
    QVERIFY2(process->exitCode() == 64, qPrintable(err));
    QCOMPARE(lines(err.toUtf8()),
             QStringList{u"norvel-dl: the window needs a display and none is set (DISPLAY or "
                         u"WAYLAND_DISPLAY); norvel-dl --check and norvel-dl --get work without "
                         u"one (norvel-dl --help)"_s});
    QCOMPARE(process->readAllStandardOutput(), QByteArray());
    QCOMPARE(server->totalHits(), 0);
#endif
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
