#include "TestConfig.h"
#include "download/bkDLControl.h"
#include "ui/WebBrowser.h"
#include "ui/WebDocument.h"
#include "ui/dcButton.h"
#include "ui/frmDLTest.h"
#include "updateinfo/InfoPageHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

// ProcessInfoPage on a real window: the page file lies in the window's AppDir (the folder of this
// test program), as the check download leaves it there.
namespace {

const QString Host = QStringLiteral("download.norvel.com");
const QString EarlierAntivirus = QStringLiteral("http://old.example/pkg/Xav2009.exe");
const QString EarlierFirewall = QStringLiteral("http://old.example/pkg/Xfw2009.exe");
const QString UnusablePage = QStringLiteral("升级信息有误，请访问WWW.QUARVO.NET升级！");

// How the page lies in AppDir before the run.
enum class OnDisk
{
    File,   // the bytes of the row as norvel.htm
    Absent, // no norvel.htm at all
    Folder, // a folder named norvel.htm
};

QByteArray gbk(const QString &text)
{
    QStringEncoder encoder("windows-936");
    return encoder.encode(text);
}

} // namespace

Q_DECLARE_METATYPE(OnDisk)

class tst_InfoPageHandler : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void usablePage_data();
    void usablePage();
    void unusablePage_data();
    void unusablePage();

    void removeInfoPage_data();
    void removeInfoPage();

private:
    QString pagePath() const { return window->AppDir() + QStringLiteral("norvel.htm"); }
    void removeLeftovers() const;
    void putPage(OnDisk onDisk, const QByteArray &bytes) const;
    // What a check command leaves behind: addresses of an earlier check, the check button off.
    void earlierCheck() const;
    QString lastLogLine() const;

    frmDLTest *window = nullptr;
};

void tst_InfoPageHandler::init()
{
    window =
        new frmDLTest(testConfig(QStringLiteral("http://127.0.0.1:1/update/norvel.htm"), Host));
    removeLeftovers();
}

void tst_InfoPageHandler::cleanup()
{
    if (window)
        removeLeftovers();
    delete window;
    window = nullptr;
}

void tst_InfoPageHandler::removeLeftovers() const
{
    QFile::remove(pagePath());
    QDir().rmdir(pagePath());
}

void tst_InfoPageHandler::putPage(OnDisk onDisk, const QByteArray &bytes) const
{
    switch (onDisk) {
    case OnDisk::File: {
        QFile file(pagePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        break;
    }
    case OnDisk::Absent:
        break;
    case OnDisk::Folder:
        QVERIFY(QDir().mkdir(pagePath()));
        break;
    }
}

void tst_InfoPageHandler::earlierCheck() const
{
    window->Text1->setPlainText(EarlierAntivirus);
    window->Text2->setPlainText(EarlierFirewall);
    window->cmdbegin->setEnabled(false);
    window->setStatus(QStringLiteral("正在获取升级信息..."));
}

QString tst_InfoPageHandler::lastLogLine() const
{
    const int count = window->lstOut->count();
    return count ? window->lstOut->item(count - 1)->text() : QString();
}

void tst_InfoPageHandler::usablePage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("directory");

    QTest::newRow("worked example")
        << QStringLiteral("最新官方安装程序Ver21.0(2009)下载地址 http://%1/Files/Xav2009.exe end")
               .arg(Host)
        << QStringLiteral("Ver21.0(2009)") << Host + QStringLiteral("/files/");
    QTest::newRow("empty notes")
        << QStringLiteral("官方安装程序下载 HTTP://%1/A/XAV2009.EXE").arg(Host.toUpper())
        << QString() << Host + QStringLiteral("/a/");
}

void tst_InfoPageHandler::usablePage()
{
    QFETCH(QString, page);
    QFETCH(QString, notes);
    QFETCH(QString, directory);
    putPage(OnDisk::File, gbk(page));
    earlierCheck();

    QVERIFY(ProcessInfoPage(*window, 15000));

    QCOMPARE(lastLogLine(), QStringLiteral("> 完成14k下载并保存到") + window->DL->SavedFile());
    QVERIFY(!QFileInfo::exists(pagePath()));
    const QString shown = window->web1->Document()->source();
    QVERIFY2(shown.contains(QStringLiteral("<FONT SIZE=2> ") + notes + QStringLiteral("</FONT>")),
             qPrintable(shown));
    QCOMPARE(window->Text1->toPlainText(),
             QStringLiteral("http://") + directory + QStringLiteral("Xav2009.exe"));
    QCOMPARE(window->Text2->toPlainText(),
             QStringLiteral("http://") + directory + QStringLiteral("Xfw2009.exe"));
    QCOMPARE(window->lblProg->text(), QStringLiteral("等待升级..."));
    QVERIFY(window->cmdbegin->isEnabled());
}

void tst_InfoPageHandler::unusablePage_data()
{
    QTest::addColumn<OnDisk>("onDisk");
    QTest::addColumn<QString>("page");
    // Null when the notes step cannot be taken and the pane must stay blank.
    QTest::addColumn<QString>("notes");

    const QString link = QStringLiteral(" http://%1/files/Xav2009.exe").arg(Host);
    QTest::newRow("no notes marker")
        << OnDisk::File << QStringLiteral("最新安装程序Ver21下载") + link << QString();
    QTest::newRow("no 下载 after the marker")
        << OnDisk::File << QStringLiteral("下载 最新官方安装程序Ver21") + link << QString();
    QTest::newRow("no host") << OnDisk::File
                             << QStringLiteral(
                                    "官方安装程序Ver21下载 http://mirror.example/files/Xav2009.exe")
                             << QStringLiteral("Ver21");
    QTest::newRow("package before host")
        << OnDisk::File
        << QStringLiteral("官方安装程序Ver21下载 Xav2009.exe from http://%1/files/").arg(Host)
        << QStringLiteral("Ver21");
    QTest::newRow("only the firewall package")
        << OnDisk::File
        << QStringLiteral("官方安装程序Ver21下载 http://%1/files/Xfw2009.exe").arg(Host)
        << QStringLiteral("Ver21");
    QTest::newRow("empty page file") << OnDisk::File << QString() << QString();
    QTest::newRow("missing page file") << OnDisk::Absent << QString() << QString();
    QTest::newRow("folder in place of the page file") << OnDisk::Folder << QString() << QString();
}

void tst_InfoPageHandler::unusablePage()
{
    QFETCH(OnDisk, onDisk);
    QFETCH(QString, page);
    QFETCH(QString, notes);
    putPage(onDisk, gbk(page));
    earlierCheck();

    QVERIFY(!ProcessInfoPage(*window, 15000));

    QCOMPARE(lastLogLine(), QStringLiteral("> 完成14k下载并保存到") + window->DL->SavedFile());
    QCOMPARE(QFileInfo(pagePath()).isDir(), onDisk == OnDisk::Folder);
    QVERIFY(!QFileInfo(pagePath()).isFile());
    const QString shown = window->web1->Document()->source();
    if (notes.isNull())
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
    else
        QVERIFY2(
            shown.contains(QStringLiteral("<FONT SIZE=2> ") + notes + QStringLiteral("</FONT>")),
            qPrintable(shown));
    QCOMPARE(window->Text1->toPlainText(), EarlierAntivirus);
    QCOMPARE(window->Text2->toPlainText(), EarlierFirewall);
    QCOMPARE(window->lblProg->text(), UnusablePage);
    QVERIFY(window->cmdbegin->isEnabled());
}

void tst_InfoPageHandler::removeInfoPage_data()
{
    QTest::addColumn<OnDisk>("onDisk");
    QTest::newRow("ordinary file") << OnDisk::File;
    QTest::newRow("absent") << OnDisk::Absent;
    QTest::newRow("folder of that name") << OnDisk::Folder;
}

// Run twice in a row each time: the second run finds nothing to do, or the same folder again.
void tst_InfoPageHandler::removeInfoPage()
{
    QFETCH(OnDisk, onDisk);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString appDir = QDir::toNativeSeparators(dir.path()) + QDir::separator();
    const QString path = appDir + QStringLiteral("norvel.htm");
    const QString neighbour = appDir + QStringLiteral("norvel.html");
    QFile other(neighbour);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    if (onDisk == OnDisk::File) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html>");
    } else if (onDisk == OnDisk::Folder) {
        QVERIFY(QDir().mkdir(path));
    }

    RemoveInfoPage(appDir);
    RemoveInfoPage(appDir);

    QCOMPARE(QFileInfo::exists(path), onDisk == OnDisk::Folder);
    QCOMPARE(QFileInfo(path).isDir(), onDisk == OnDisk::Folder);
    QVERIFY(QFileInfo::exists(neighbour));
}

QTEST_MAIN(tst_InfoPageHandler)
#include "tst_infopagehandler.moc"
