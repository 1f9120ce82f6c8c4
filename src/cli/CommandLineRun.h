#pragma once

#include "AppConfig.h"
#include "CommandLine.h"
#include "ProgressLine.h"
#include "controller/SequenceFile.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

class Console;
class Download;
class SaveFolder;

// One run of --check or --get: fetches the update page into a private temporary folder, takes
// it apart as the window does, then prints the notes and addresses or downloads the packages
// one after the other, each as the window fetches it (SequenceFile). The folders come from
// SaveFolder, as the window's do: packages go to --dir (or the current folder) and nowhere else.
// Runs on the thread that owns it, in its event loop, and never blocks it.
class CommandLineRun : public QObject
{
    Q_OBJECT

public:
    // command must be a Check or a Get; console must outlive the run.
    CommandLineRun(const CommandLine &command, const AppConfig &config, Console &console,
                   QObject *parent = nullptr);
    ~CommandLineRun() override;

    // Begins the run; finished() follows once, from the event loop.
    void start();
    // Stops the run for a termination signal: a running download is cancelled, which removes
    // its temporary file and leaves every file already saved as it is, then finished() follows
    // with 128 + signalNumber. Later calls do nothing.
    void interrupt(int signalNumber);

signals:
    // The run is over; exitCode is one of ExitCode's.
    void finished(int exitCode);

private:
    enum class Step
    {
        Idle,
        Page,
        Package,
        Done
    };

    void onCompleted(qint64 bytes);
    void onFailed(qint32 code, qint32 httpStatus);
    void onProgress(qint64 received, qint64 total);
    void onCanceled();
    void onNotModified();
    void usePage();
    void nextPackage();
    // Starts the download of the current package, m_file.
    void startPackage();
    void finish(int exitCode);
    // Says why the run cannot begin (a save error at path, and its cause) and ends it with
    // DownloadFailed, from the event loop.
    void failBeforeAnyRequest(const QString &path, const QString &cause);
    QString currentName() const;
    // Where the file being fetched is saved.
    QString filePath() const;

    CommandLine m_command;
    AppConfig m_config;
    Console &m_console;
    Download *m_download = nullptr;
    std::unique_ptr<SaveFolder> m_saveFolder;
    QString m_pageFolder; // where the page is saved, ending in its separator
    QString m_folder;     // absolute save folder of --get
    // Packages still to fetch, and the file being fetched (the page, then each package).
    QList<SequenceFile> m_packages;
    SequenceFile m_file;
    Step m_step = Step::Idle;
    bool m_anyFailed = false;
    QString m_signedBy; // ", signed by <signer>" or ", unsigned" for the package just saved
    int m_interruptCode = 0;
    QElapsedTimer m_clock;
    std::optional<ProgressMeter> m_meter;
};
