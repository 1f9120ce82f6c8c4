#include "CommandLineRun.h"

#include "Console.h"
#include "ExitCode.h"
#include "NotesText.h"
#include "download/Download.h"
#include "download/DownloadFailureText.h"
#include "download/FolderProblem.h"
#include "download/MakerSiteMessage.h"
#include "download/SaveName.h"
#include "download/SizeText.h"
#include "updateinfo/InfoPageFormat.h"
#include "updateinfo/InfoPageHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <limits>

namespace {

// A failure's cause, after the window's text: " (No space left on device)".
QString causeText(const QString &cause)
{
    return cause.isEmpty() ? QString() : QStringLiteral(" (") + cause + QLatin1Char(')');
}

// The window's pieces take the component's 32-bit counts; larger ones count as the largest.
qint32 count32(qint64 bytes)
{
    return static_cast<qint32>(qMin<qint64>(bytes, std::numeric_limits<qint32>::max()));
}

} // namespace

CommandLineRun::CommandLineRun(const CommandLine &command, const AppConfig &config,
                               Console &console, QObject *parent)
    : QObject(parent), m_command(command), m_config(config), m_console(console),
      m_download(new Download(this))
{
    m_download->setStallTimeout(m_config.stallTimeoutMs);
    connect(m_download, &Download::completed, this, &CommandLineRun::onCompleted);
    connect(m_download, &Download::failed, this, &CommandLineRun::onFailed);
    connect(m_download, &Download::progress, this, &CommandLineRun::onProgress);
    connect(m_download, &Download::canceled, this, &CommandLineRun::onCanceled);
    connect(m_download, &Download::notModified, this, &CommandLineRun::onNotModified);
    m_clock.start();
}

CommandLineRun::~CommandLineRun() = default;

void CommandLineRun::start()
{
    if (m_step != Step::Idle)
        return;
    // A folder of our own for the page: nothing of the user's of the same name is touched, and
    // two runs at once do not share it.
    m_pageFolder = std::make_unique<QTemporaryDir>();
    m_step = Step::Page;
    if (!m_pageFolder->isValid()) {
        failBeforeAnyRequest(QString(), m_pageFolder->errorString());
        return;
    }
    if (m_command.action == CommandLine::Action::Get) {
        // A folder that cannot hold the packages is found before anything is fetched.
        m_folder = QDir(m_command.folder.isEmpty() ? QDir::currentPath() : m_command.folder)
                       .absolutePath();
        const QString problem = FolderProblem(m_folder);
        if (!problem.isEmpty()) {
            failBeforeAnyRequest(QDir::toNativeSeparators(m_folder) + QStringLiteral(": "),
                                 problem);
            return;
        }
    }
    // The page is read and deleted as soon as it is in place: flushing it to the disk first
    // would only cost time (a third of a --check, measured on ext4).
    m_download->setDurable(false);
    m_download->start(m_config.updateInfoUrl, m_pageFolder->path());
}

void CommandLineRun::failBeforeAnyRequest(const QString &prefix, const QString &cause)
{
    m_console.error(prefix + DownloadFailureText(DownloadFailure::SaveError, m_config.makerHost) +
                    causeText(cause));
    QMetaObject::invokeMethod(
        this, [this] { finish(ExitCode::DownloadFailed); }, Qt::QueuedConnection);
}

void CommandLineRun::interrupt(int signalNumber)
{
    if (m_step == Step::Done || m_interruptCode != 0)
        return;
    m_interruptCode = ExitCode::SignalBase + signalNumber;
    // Ends a progress line on the terminal first, also when quiet: the job was stopped.
    m_console.error(QStringLiteral("interrupted"));
    if (m_download->isRunning()) {
        // The run ends once the download has let go of its temporary file (onCanceled).
        m_download->cancel();
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { finish(m_interruptCode); }, Qt::QueuedConnection);
}

void CommandLineRun::onCanceled()
{
    if (m_interruptCode != 0)
        finish(m_interruptCode);
}

void CommandLineRun::onCompleted(qint64 bytes)
{
    if (m_step == Step::Page) {
        if (m_interruptCode != 0)
            finish(m_interruptCode);
        else
            usePage(bytes);
        return;
    }
    // The file's own time is what the next run asks the server about. Set here, once the file
    // is in place under its name: the rename would not keep a time set on the temporary.
    const QDateTime serverTime = m_download->lastModified();
    QString note;
    if (serverTime.isValid()) {
        QFile file(m_download->savedFile());
        // Opened for writing too: on Windows the time can be set only through such a handle.
        if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) ||
            !file.setFileTime(serverTime, QFileDevice::FileModificationTime))
            note = QStringLiteral(" (its time could not be set: the next --get fetches it again)");
    }
    m_console.status(currentName() + QStringLiteral(": saved, ") + SizeText(count32(bytes)) + note);
    m_console.result(m_download->savedFile());
    nextPackage();
}

void CommandLineRun::onNotModified()
{
    m_console.status(currentName() + QStringLiteral(": current, not downloaded"));
    m_console.result(QDir::toNativeSeparators(packagePath()));
    nextPackage();
}

void CommandLineRun::onFailed(qint32 code, qint32)
{
    const QString name =
        m_step == Step::Page ? InfoPageFormat::PageFileName.toString() : currentName();
    m_console.error(name + QStringLiteral(": ") + DownloadFailureText(code, m_config.makerHost) +
                    causeText(m_download->failureCause()));
    if (m_step == Step::Page && m_interruptCode == 0) {
        finish(ExitCode::DownloadFailed);
        return;
    }
    // The other package may still be had; the exit code tells the job that one was not.
    m_anyFailed = true;
    nextPackage();
}

void CommandLineRun::onProgress(qint64 received, qint64 total)
{
    if (m_step != Step::Package || !m_meter)
        return;
    const qint64 now = m_clock.elapsed();
    if (!m_meter->due(now))
        return;
    m_console.progress(
        ProgressLineText(currentName(), received, total, m_meter->bytesPerSecond(received, now)));
}

void CommandLineRun::usePage(qint64 bytes)
{
    // Taken apart exactly as after the window's check; the log line is the window's alone.
    const InfoPageOutcome outcome =
        ProcessInfoPage(count32(bytes), m_download->savedFile(),
                        m_pageFolder->path() + QLatin1Char('/'), m_config.downloadHostMarker);
    const InfoPage &page = outcome.page;
    m_pageFolder.reset();
    if (!page.hasAddresses()) {
        m_console.error(UnusablePageMessage(m_config.makerHost));
        finish(ExitCode::UnusablePage);
        return;
    }

    if (m_command.action == CommandLine::Action::Check) {
        const QString notes = NotesAsPlainText(page.notes);
        if (!notes.isEmpty()) {
            for (const QString &line : notes.split(QLatin1Char('\n')))
                m_console.result(line);
        }
        m_console.result(page.antivirusAddress);
        m_console.result(page.firewallAddress);
        finish(ExitCode::Done);
        return;
    }

    if (m_command.antivirus)
        m_packages.append(page.antivirusAddress);
    if (m_command.firewall)
        m_packages.append(page.firewallAddress);
    m_step = Step::Package;
    m_download->setDurable(true);
    nextPackage();
}

void CommandLineRun::nextPackage()
{
    // A cancel can come too late for a file already in place; then the download completes
    // instead, and the run ends here.
    if (m_interruptCode != 0) {
        finish(m_interruptCode);
        return;
    }
    if (m_packages.isEmpty()) {
        finish(m_anyFailed ? ExitCode::DownloadFailed : ExitCode::Done);
        return;
    }
    m_packageAddress = m_packages.takeFirst();
    // No state of our own: the time of a file already there is the question for the server. A
    // link at the name is never followed: it counts as no file, and the download replaces it.
    const QFileInfo existing(packagePath());
    const bool earlierFile = !existing.isSymLink() && existing.isFile();
    m_download->setIfModifiedSince(!m_command.force && earlierFile ? existing.lastModified()
                                                                   : QDateTime());
    m_meter.emplace(m_clock.elapsed());
    m_download->start(m_packageAddress, m_folder);
}

QString CommandLineRun::packagePath() const
{
    return QDir(m_folder).filePath(SaveName(QUrl(m_packageAddress)));
}

QString CommandLineRun::currentName() const
{
    const QString name = SaveName(QUrl(m_packageAddress));
    return name.isEmpty() ? m_packageAddress : name;
}

void CommandLineRun::finish(int exitCode)
{
    if (m_step == Step::Done)
        return;
    m_step = Step::Done;
    emit finished(exitCode);
}
