#include "CommandLineRun.h"

#include "Console.h"
#include "ExitCode.h"
#include "FailureLine.h"
#include "NotesText.h"
#include "RequestLine.h"
#include "save/FolderProblem.h"
#include "save/KeptEntityTag.h"
#include "save/PackageSigning.h"
#include "save/SaveFolder.h"
#include "save/SaveSink.h"
#include "texts/SizeText.h"
#include "texts/StatusTexts.h"
#include "transfer/Download.h"
#include "transfer/DownloadFailure.h"
#include "updateinfo/InfoPageFormat.h"
#include "updateinfo/InfoPageHandler.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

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
    // A break is told as it happens: a job's log shows why a download took longer.
    connect(m_download, &Download::retrying, this,
            [this] { m_console.status(RetryLine(currentName(), m_download->retryNote())); });
    if (m_command.verbose) {
        connect(m_download, &Download::requestEnded, this,
                [this](const DownloadRequest &request) { m_console.status(RequestLine(request)); });
    }
    m_clock.start();
}

CommandLineRun::~CommandLineRun() = default;

void CommandLineRun::start()
{
    if (m_step != Step::Idle)
        return;
    m_folder =
        QDir(m_command.folder.isEmpty() ? QDir::currentPath() : m_command.folder).absolutePath();
    m_saveFolder = SaveFolder::exactly(m_folder);
    // A folder of our own for the page: nothing of the user's of the same name is touched, and
    // two runs at once do not share it.
    m_pageFolder = m_saveFolder->forInfoPage();
    m_step = Step::Page;
    if (m_pageFolder.isEmpty()) {
        failBeforeAnyRequest(QDir::toNativeSeparators(QDir::tempPath()),
                             QStringLiteral("no private folder for the page"));
        return;
    }
    if (m_command.action == CommandLine::Action::Get) {
        // A folder that cannot hold the packages is found before anything is fetched.
        const QString problem = FolderProblem(m_folder);
        if (!problem.isEmpty()) {
            failBeforeAnyRequest(QDir::toNativeSeparators(m_folder), problem);
            return;
        }
    }
    m_file = SequenceFile::infoPage(m_config.updateInfoUrl, m_pageFolder);
    m_download->setMaxBodySize(m_file.maxBodySize());
    m_download->start(m_file.address(), m_file.makeSink());
}

void CommandLineRun::failBeforeAnyRequest(const QString &path, const QString &cause)
{
    m_console.error(FailureLine(DownloadFailureText(DownloadFailure::SaveError, m_config.makerHost),
                                path, cause));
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
            usePage();
        return;
    }
    // The file carries the server's time (set by its sink before the rename): that is
    // what the next run asks the server about.
    // Who signed it and where that signer is kept, or that nobody did (saved only while no
    // signer is fixed or kept).
    m_console.status(currentName() + QStringLiteral(": saved, ") + SizeText(bytes) + m_signedBy);
    m_console.result(m_download->savedFile());
    nextPackage();
}

void CommandLineRun::onNotModified()
{
    m_console.status(currentName() + QStringLiteral(": current, not downloaded"));
    m_console.result(QDir::toNativeSeparators(filePath()));
    nextPackage();
}

void CommandLineRun::onFailed(qint32 code, qint32 httpStatus)
{
    // The address that answered: where the redirects led, when they led elsewhere.
    const QUrl answered = m_download->finalUrl();
    const QString failedAddress =
        answered.isValid() ? answered.toString(QUrl::FullyEncoded) : m_file.address();
    if (m_interruptCode == 0 && m_file.takeLetterCaseRetry(httpStatus)) {
        // Not found at the lower-cased address: asked once more as the page spells it. From
        // here on the address asked, and named by a failure, is that one.
        m_console.status(currentName() + QStringLiteral(": HTTP %1 at ").arg(httpStatus) +
                         failedAddress + QStringLiteral(", asking ") + m_file.address());
        startPackage();
        return;
    }
    const bool page = m_step == Step::Page;
    if (m_file.leavesUnusablePage(code) && m_interruptCode == 0) {
        // A page too large to be one is a page that cannot be used, as in the window.
        m_console.error(FailureLine(UnusablePageMessage(m_config.makerHost), m_config.updateInfoUrl,
                                    m_download->failureCause()));
        finish(ExitCode::UnusablePage);
        return;
    }
    // A save names the file it could not write; anything else the address that was asked, and
    // the proxy it was asked through: a proxy that cannot be reached is not the maker's site.
    QString tried = m_file.address();
    if (code == DownloadFailure::SaveError)
        tried = QDir::toNativeSeparators(filePath());
    else if (!m_download->proxy().isEmpty())
        tried += QStringLiteral(" via proxy ") + QString::fromUtf8(m_download->proxy());
    m_console.error(FailureLine(DownloadFailureText(code, m_config.makerHost), tried,
                                m_download->failureCause()));
    if (page && m_interruptCode == 0) {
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

void CommandLineRun::usePage()
{
    // Taken apart exactly as after the window's check; the log line is the window's alone.
    const InfoPageOutcome outcome = ProcessInfoPage(m_pageFolder, m_config.downloadHostMarker);
    const InfoPage &page = outcome.page;
    if (!page.hasAddresses()) {
        m_console.error(FailureLine(UnusablePageMessage(m_config.makerHost), m_config.updateInfoUrl,
                                    PageFaultCause(page.fault)));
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

    const QString packageFolder = m_saveFolder->forPackage();
    if (packageFolder.isEmpty()) {
        m_console.error(
            FailureLine(DownloadFailureText(DownloadFailure::SaveError, m_config.makerHost),
                        QDir::toNativeSeparators(m_folder), FolderProblem(m_folder)));
        finish(ExitCode::DownloadFailed);
        return;
    }
    if (m_command.antivirus)
        m_packages.append(SequenceFile::package(page.antivirusAddress,
                                                page.antivirusPageCaseAddress, m_folder,
                                                InfoPageFormat::AntivirusFileName.toString()));
    if (m_command.firewall)
        m_packages.append(SequenceFile::package(page.firewallAddress, page.firewallPageCaseAddress,
                                                m_folder,
                                                InfoPageFormat::FirewallFileName.toString()));
    m_step = Step::Package;
    // A cache on the way (an organisation's Squid) asks the server before it answers from its
    // copy; a forced download takes the server's file whatever the cache holds.
    m_download->setFreshness(m_command.force ? Freshness::Reload : Freshness::Revalidate);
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
    m_file = m_packages.takeFirst();
    startPackage();
}

void CommandLineRun::startPackage()
{
    // No state of our own: the time of a file already there, and the entity tag kept with it,
    // are the question for the server. A link at the name is never followed: it counts as no
    // file, and the download replaces it.
    const QFileInfo existing(filePath());
    const bool ask = !m_command.force && !existing.isSymLink() && existing.isFile();
    m_download->setIfModifiedSince(ask ? existing.lastModified() : QDateTime());
    m_download->setIfNoneMatch(ask ? KeptEntityTag(filePath()) : QByteArray());
    m_meter.emplace(m_clock.elapsed());
    m_download->setMaxBodySize(m_file.maxBodySize());
    m_signedBy.clear();
    auto package =
        m_file.makeSink(PackageSigning::of(m_config), [this](const PackageSigning::Placed &placed) {
            m_signedBy = QStringLiteral(", ") + SignerText(placed);
        });
    // Unlike the window's, the file takes the server's time: the next run asks the server
    // whether it changed since (If-Modified-Since), and the window never asks.
    package->setKeepServerTime(true);
    m_download->start(m_file.address(), std::move(package));
}

QString CommandLineRun::filePath() const
{
    return QDir(m_file.folder()).filePath(m_file.fileName());
}

QString CommandLineRun::currentName() const
{
    return m_file.fileName();
}

void CommandLineRun::finish(int exitCode)
{
    if (m_step == Step::Done)
        return;
    m_step = Step::Done;
    emit finished(exitCode);
}
