/*
 * Runs ProcessInfoPage on a fresh temporary folder holding the page as a file, as nothing or as a
 * folder of the same name. Each outcome is then fed to ShowCheckOutcome on a FakeDownloadView that
 * earlierCheck has set up. A usable page must be removed and yield both package addresses.
 * Unusable ones must keep the earlier addresses and show one fixed status. RemoveInfoPage is
 * tested on its own for what it deletes and what it leaves, symbolic links included. Page texts
 * are written as code page 936 bytes through EncodeCodePage936.
 */
#include "FakeDownloadView.h"
#include "controller/ShowCheckOutcome.h"
#include "platform/CodePage936.h"
#include "updateinfo/InfoPageHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// ProcessInfoPage on a page file in a folder of its own, as the check download leaves it there,
// and what the window shows of its outcome (on a plain view).
namespace {

using Button = DownloadView::Button;

// Host passed to ProcessInfoPage; rows build their addresses on it with arg().
const QString Host = QStringLiteral("download.norvel.com");
// Addresses an earlier check left in the view; an unusable page must leave them there.
const QString EarlierAntivirus = QStringLiteral("http://old.example/pkg/Xav2009.exe");
const QString EarlierFirewall = QStringLiteral("http://old.example/pkg/Xfw2009.exe");
// The one status line every unusable page must show, whatever its fault.
const QString UnusablePage = QStringLiteral("信息有误，请访问WWW.QUARVO.NET进行升级！");

// How the page lies in the folder before the run.
enum class OnDisk
{
    File,   // the bytes of the row as norvel.htm
    Absent, // no norvel.htm at all
    Folder, // a folder named norvel.htm
};

// Turns readable test text into the code page 936 bytes a page file holds.
QByteArray gbk(const QString &text)
{
    return EncodeCodePage936(text);
}

} // namespace

// Registered so both enums can serve as data-table columns.
Q_DECLARE_METATYPE(OnDisk)
Q_DECLARE_METATYPE(InfoPageFault)

class tst_InfoPageHandler : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void usablePage_data();
    void usablePage();
    void unusablePage_data();
    void unusablePage();

    void removeInfoPage_data();
    void removeInfoPage();
    void removeInfoPageLeavesLinks_data();
    void removeInfoPageLeavesLinks();

private:
    // Native separators plus one separator at the end, so pagePath is a plain concatenation.
    QString folder() const { return QDir::toNativeSeparators(dir->path()) + QDir::separator(); }
    QString pagePath() const { return folder() + QStringLiteral("norvel.htm"); }
    void putPage(OnDisk onDisk, const QByteArray &bytes) const;
    // Every test processes the same folder and the same Host.
    InfoPageOutcome process() const { return ProcessInfoPage(folder(), Host); }
    // What a check command leaves behind: addresses of an earlier check, every button off but
    // cancel, which the completion has switched off as well.
    void earlierCheck(FakeDownloadView &view) const;

    // Replaced in each init, so every data row gets a new empty folder; the QTemporaryDir it
    // replaces is deleted and removes its own folder.
    std::unique_ptr<QTemporaryDir> dir;
};

void tst_InfoPageHandler::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void tst_InfoPageHandler::putPage(OnDisk onDisk, const QByteArray &bytes) const
{
    switch (onDisk) {
    case OnDisk::File: {
        QFile file(pagePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Every byte must be written; an empty row writes zero bytes and leaves an empty file, not
        // a missing one.
        QCOMPARE(file.write(bytes), bytes.size());
        break;
    }
    // The folder stays empty; the bytes are not used.
    case OnDisk::Absent:
        break;
    case OnDisk::Folder:
        // A directory under the page's name, which processing must neither read as a page nor
        // remove.
        QVERIFY(QDir().mkdir(pagePath()));
        break;
    }
}

void tst_InfoPageHandler::earlierCheck(FakeDownloadView &view) const
{
    view.setPackageAddresses(EarlierAntivirus, EarlierFirewall);
    // All four buttons go off, so any button on afterwards was switched on by ShowCheckOutcome.
    for (Button b : {Button::Check, Button::Antivirus, Button::Firewall, Button::Cancel})
        view.setButtonEnabled(b, false);
    view.setStatus(QStringLiteral("正在获取升级信息..."));
}

void tst_InfoPageHandler::usablePage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("directory");

    // Capitals in the page's path come out lower case ('Files' gives 'files'), while the package
    // names take the fixed spelling Xav2009.exe and Xfw2009.exe.
    QTest::newRow("worked example")
        << QStringLiteral("最新官方安装程序Ver21.0(2009)下载地址 http://%1/Files/Xav2009.exe end")
               .arg(Host)
        << QStringLiteral("Ver21.0(2009)") << Host + QStringLiteral("/files/");
    // The marker runs straight into 下载, so the notes are empty; an upper-case scheme, host and
    // path still match.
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

    const InfoPageOutcome outcome = process();

    // A usable page is removed after reading, and pageRemoved reports it.
    QVERIFY(outcome.pageRemoved);
    QVERIFY(!QFileInfo::exists(pagePath()));
    QCOMPARE(outcome.page.fault, InfoPageFault::None);
    const QString antivirus = QStringLiteral("http://") + directory + QStringLiteral("Xav2009.exe");
    const QString firewall = QStringLiteral("http://") + directory + QStringLiteral("Xfw2009.exe");
    QCOMPARE(outcome.page.antivirusAddress, antivirus);
    QCOMPARE(outcome.page.firewallAddress, firewall);

    FakeDownloadView view;
    earlierCheck(view);
    ShowCheckOutcome(view, outcome);
    QCOMPARE(view.log, QStringList()); // the check's log line is the controller's
    // Notes are set even when empty: an engaged optional holding an empty string, not nullopt.
    QCOMPARE(view.notes, std::optional<QString>(notes));
    QCOMPARE(view.antivirus, antivirus);
    QCOMPARE(view.firewall, firewall);
    // The status moves on from the earlier fetching text.
    QCOMPARE(view.status, QStringLiteral("等待升级..."));
    QCOMPARE(view.flags(), QStringLiteral("1110"));
}

void tst_InfoPageHandler::unusablePage_data()
{
    QTest::addColumn<OnDisk>("onDisk");
    QTest::addColumn<QString>("page");
    QTest::addColumn<InfoPageFault>("fault");
    // Null when the notes step cannot be taken and the pane must stay blank.
    QTest::addColumn<QString>("notes");

    using F = InfoPageFault;
    // A well-formed address on the host, appended to rows whose fault lies elsewhere.
    const QString link = QStringLiteral(" http://%1/files/Xav2009.exe").arg(Host);
    QTest::newRow("no notes marker")
        << OnDisk::File << QStringLiteral("最新安装程序Ver21下载") + link << F::NoNotesMarker
        << QString();
    // 下载 occurs only before the marker, so the search that starts at the marker does not find it.
    QTest::newRow("no 下载 after the marker")
        << OnDisk::File << QStringLiteral("下载 最新官方安装程序Ver21") + link << F::NoNotesEnd
        << QString();
    // Faults found after the notes still let the notes through: 'Ver21' reaches the pane.
    QTest::newRow("no host") << OnDisk::File
                             << QStringLiteral(
                                    "官方安装程序Ver21下载 http://mirror.example/files/Xav2009.exe")
                             << F::NoHost << QStringLiteral("Ver21");
    QTest::newRow("package before host")
        << OnDisk::File
        << QStringLiteral("官方安装程序Ver21下载 Xav2009.exe from http://%1/files/").arg(Host)
        << F::NoPackage << QStringLiteral("Ver21");
    QTest::newRow("only the firewall package")
        << OnDisk::File
        << QStringLiteral("官方安装程序Ver21下载 http://%1/files/Xfw2009.exe").arg(Host)
        << F::NoPackage << QStringLiteral("Ver21");
    // Empty, missing and folder pages all fail at the first step, finding no marker.
    QTest::newRow("empty page file") << OnDisk::File << QString() << F::NoNotesMarker << QString();
    QTest::newRow("missing page file")
        << OnDisk::Absent << QString() << F::NoNotesMarker << QString();
    QTest::newRow("folder in place of the page file")
        << OnDisk::Folder << QString() << F::NoNotesMarker << QString();
}

void tst_InfoPageHandler::unusablePage()
{
    QFETCH(OnDisk, onDisk);
    QFETCH(QString, page);
    QFETCH(InfoPageFault, fault);
    QFETCH(QString, notes);
    putPage(onDisk, gbk(page));

    const InfoPageOutcome outcome = process();

    // Only an ordinary file is removed; a folder of that name is left standing, and afterwards
    // nothing under that name is a file.
    QCOMPARE(outcome.pageRemoved, onDisk == OnDisk::File);
    QCOMPARE(QFileInfo(pagePath()).isDir(), onDisk == OnDisk::Folder);
    QVERIFY(!QFileInfo(pagePath()).isFile());
    QCOMPARE(outcome.page.fault, fault);

    FakeDownloadView view;
    earlierCheck(view);
    ShowCheckOutcome(view, outcome);
    QCOMPARE(view.log, QStringList()); // the check's log line is the controller's
    if (notes.isNull())
        QVERIFY(!view.notes);
    else
        QCOMPARE(view.notes, std::optional<QString>(notes));
    QCOMPARE(view.antivirus, EarlierAntivirus);
    QCOMPARE(view.firewall, EarlierFirewall);
    // Every fault ends with this same status.
    QCOMPARE(view.status, UnusablePage);
    QCOMPARE(view.flags(), QStringLiteral("1110")); // the earlier addresses can still be had
}

void tst_InfoPageHandler::removeInfoPage_data()
{
    QTest::addColumn<OnDisk>("onDisk");
    QTest::newRow("ordinary file") << OnDisk::File;
    QTest::newRow("absent") << OnDisk::Absent;
    QTest::newRow("folder of that name") << OnDisk::Folder;
}

// A link named norvel.htm is not the saved page: neither it nor what it points to is removed.
void tst_InfoPageHandler::removeInfoPageLeavesLinks_data()
{
    // dangling: whether the link's target is left uncreated.
    QTest::addColumn<bool>("dangling");
    QTest::newRow("link to a file") << false;
    QTest::newRow("dangling link") << true;
}

void tst_InfoPageHandler::removeInfoPageLeavesLinks()
{
#ifdef Q_OS_WIN
    QSKIP("needs symbolic links, which Windows gives only to some users (QFile::link makes a "
          "shortcut file there, an ordinary file)");
#endif
    QFETCH(bool, dangling);
    const QString target = dir->filePath(QStringLiteral("elsewhere.htm"));
    if (!dangling) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html>");
    }
    // Creates the link at the page's path pointing to target, which does not exist in the dangling
    // row.
    QVERIFY(QFile::link(target, pagePath()));

    // RemoveInfoPage returns false: a link is not treated as the saved page.
    QVERIFY(!RemoveInfoPage(folder()));

    // QFileInfo::exists follows links and is false for a dangling one, so isSymLink is what shows
    // the link itself is still there.
    QVERIFY(QFileInfo(pagePath()).isSymLink());
    QCOMPARE(QFileInfo::exists(target), !dangling);
}

// Run twice in a row each time: the second run finds nothing to do, or the same folder again.
void tst_InfoPageHandler::removeInfoPage()
{
    QFETCH(OnDisk, onDisk);
    // A file whose name only starts with the page's name; removal must match the whole name and
    // leave it.
    const QString neighbour = folder() + QStringLiteral("norvel.html");
    QFile other(neighbour);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    putPage(onDisk, "<html>");

    // True only when an ordinary file was deleted; the second call finds the page gone, or only
    // the folder, and returns false.
    QCOMPARE(RemoveInfoPage(folder()), onDisk == OnDisk::File);
    QVERIFY(!RemoveInfoPage(folder()));

    // Only a folder of that name survives both calls.
    QCOMPARE(QFileInfo::exists(pagePath()), onDisk == OnDisk::Folder);
    QCOMPARE(QFileInfo(pagePath()).isDir(), onDisk == OnDisk::Folder);
    QVERIFY(QFileInfo::exists(neighbour));
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, enough for file work without widgets.
QTEST_GUILESS_MAIN(tst_InfoPageHandler)
#include "tst_infopagehandler.moc"
