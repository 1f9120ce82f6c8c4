#include "MissingPart.h"
#include "TestServer.h"
#include "platform/CodePage936.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The Linux program never loads Qt Network (nor the libraries it brings, Kerberos, libproxy...):
// every transfer is curl's. Its files do not name the library, and neither the window, after
// its check and a link followed in the notes pane, nor the command line, in the middle of a
// check, has it in its memory maps.
class tst_NoQtNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void filesDoNotNeedIt_data();
    void filesDoNotNeedIt();
    void windowAfterAFollowedLink();
    void commandLineMidCheck();

private:
    // Starts the program (a copy in a folder of its own, where it saves the update page) with
    // arguments, its update page on server.
    void start(QProcess &program, const TestServer &server, const QStringList &arguments);
    // The shared objects in the running program's memory maps, by file name.
    static QStringList mappedLibraries(qint64 pid);

    QTemporaryDir folder;
};

void tst_NoQtNetwork::initTestCase()
{
    QVERIFY(folder.isValid());
    const QString copy = folder.filePath(QStringLiteral("norvel-dl"));
    QVERIFY(QFile::copy(QStringLiteral(PROGRAM_DRIVER), copy));
}

void tst_NoQtNetwork::filesDoNotNeedIt_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("the program") << QStringLiteral(NORVEL_DL);
    QTest::newRow("the window module") << QStringLiteral(WINDOW_MODULE);
}

void tst_NoQtNetwork::filesDoNotNeedIt()
{
    QFETCH(QString, file);
    const QString readelf = QStandardPaths::findExecutable(QStringLiteral("readelf"));
    if (readelf.isEmpty())
        SKIP_FOR_MISSING_PART(QStringLiteral("no readelf (binutils) to read the ELF files with"));
    QProcess process;
    process.start(readelf, {QStringLiteral("--dynamic"), QStringLiteral("--wide"), file});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QStringList needed;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        if (line.contains("(NEEDED)"))
            needed << QString::fromLatin1(line.mid(line.indexOf('[')).trimmed());
    }
    QVERIFY2(!needed.isEmpty(), "no NEEDED entries read");
    QVERIFY2(needed.filter(QStringLiteral("libQt6Core")).size() == 1,
             qPrintable(needed.join(QLatin1Char(' '))));
    QVERIFY2(needed.filter(QStringLiteral("Network"), Qt::CaseInsensitive).isEmpty(),
             qPrintable(needed.join(QLatin1Char(' '))));
}

void tst_NoQtNetwork::start(QProcess &program, const TestServer &server,
                            const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NORVEL_TEST_UPDATE_INFO_URL"),
                       server.url("/update/norvel.htm"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(folder.path());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(folder.filePath(QStringLiteral("norvel-dl")), arguments);
    QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
}

QStringList tst_NoQtNetwork::mappedLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList libraries;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString path = QString::fromLocal8Bit(line.mid(slash));
        const QString name = path.section(QLatin1Char('/'), -1);
        if (name.contains(QLatin1String(".so")) && !libraries.contains(name))
            libraries << name;
    }
    return libraries;
}

void tst_NoQtNetwork::windowAfterAFollowedLink()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        SKIP_FOR_MISSING_PART(QStringLiteral("no X display for the window"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty())
        SKIP_FOR_MISSING_PART(QStringLiteral("no xdotool to click in the program's window"));

    TestServer server;
    // Notes that are one long link, so that it fills the pane's lines wherever it is clicked.
    const QString notes = QStringLiteral("<a href=\"%1\">%2</a>")
                              .arg(server.url("/linked.htm"), QString(60, QChar(0x8BF4)));
    const QByteArray page = EncodeCodePage936(
        QStringLiteral("最新官方安装程序%1 下载：%2Xav2009.exe").arg(notes, server.url("/files/")));
    server.serve("/update/norvel.htm", page.toStdString(), "text/html");
    server.serve("/linked.htm", "<html><body>LINKEDPAGE</body></html>", "text/html");

    QProcess program;
    start(program, server, {});
    QVERIFY(QTest::qWaitFor([&] { return server.hits("/update/norvel.htm") > 0; }, 20000));
    QProcess search;
    search.start(xdotool, {QStringLiteral("search"), QStringLiteral("--sync"),
                           QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                           QString::number(program.processId())});
    QVERIFY(search.waitForFinished(20000));
    const QString window =
        QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n')).first();
    QVERIFY2(!window.isEmpty(), "the program's window was not found");

    // The middle of the notes pane, in the window's own coordinates; clicked until the link is
    // followed, since the notes come a moment after the check's answer.
    QVERIFY(QTest::qWaitFor(
        [&] {
            QProcess::execute(xdotool, {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                        window, QStringLiteral("280"), QStringLiteral("88"),
                                        QStringLiteral("click"), QStringLiteral("1")});
            return QTest::qWaitFor([&] { return server.hits("/linked.htm") > 0; }, 300);
        },
        20000));
    QTest::qWait(500); // the page is in and shown
    QCOMPARE(program.state(), QProcess::Running);

    const QStringList libraries = mappedLibraries(program.processId());
    QVERIFY2(!libraries.filter(QStringLiteral("libQt6Widgets")).isEmpty(),
             qPrintable(libraries.join(QLatin1Char(' '))));
    // The check and the link went through curl.
    QVERIFY2(!libraries.filter(QStringLiteral("libcurl")).isEmpty(),
             qPrintable(libraries.join(QLatin1Char(' '))));
    QVERIFY2(libraries.filter(QStringLiteral("libQt6Network")).isEmpty(),
             qPrintable(libraries.join(QLatin1Char(' '))));
    program.kill();
    program.waitForFinished(10000);
}

void tst_NoQtNetwork::commandLineMidCheck()
{
    TestServer server;
    // The page comes slowly, so that the check is still running when its maps are read.
    TestServer::Stream page;
    page.body =
        EncodeCodePage936(
            QStringLiteral("最新官方安装程序V21.0 下载：%1Xav2009.exe").arg(server.url("/files/")))
            .toStdString();
    page.contentType = "text/html";
    page.declaredLength = static_cast<long long>(page.body.size());
    page.pieceSize = 8;
    page.pauseMs = 100;
    server.serve("/update/norvel.htm", page);

    QProcess program;
    start(program, server, {QStringLiteral("--check")});
    QVERIFY(QTest::qWaitFor([&] { return server.bytesSent("/update/norvel.htm") > 0; }, 20000));
    const QStringList libraries = mappedLibraries(program.processId());
    QCOMPARE(program.state(), QProcess::Running);
    QVERIFY2(!libraries.filter(QStringLiteral("libcurl")).isEmpty(),
             qPrintable(libraries.join(QLatin1Char(' '))));
    QVERIFY2(libraries.filter(QStringLiteral("libQt6Network")).isEmpty(),
             qPrintable(libraries.join(QLatin1Char(' '))));
    // Nor the widgets: the command line loads no window.
    QVERIFY2(libraries.filter(QStringLiteral("libQt6Widgets")).isEmpty(),
             qPrintable(libraries.join(QLatin1Char(' '))));

    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_NoQtNetwork)
#include "tst_noqtnetwork.moc"
