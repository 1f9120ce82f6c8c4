#pragma once

#include "controller/DownloadComponent.h"
#include "save/PackageSigning.h"

#include <QString>
#include <QWidget>
#include <memory>

class Download;
class SaveSink;

// The download component: fetches one URL into a folder and reports by signals. It sits in the
// window as a thin strip in which it draws the progress of the running download.
//
// Each start saves into the sink SequenceSink() makes from the save folder and name, as the
// command line's do (the file's time that of its writing). The transfer and its events are
// Download's: Download.h gives their order and when each is raised, DownloadFailure.h the codes
// of Failed (with the HTTP status as its second argument). This widget relays them in 32-bit
// form, counts clamped at 2147483647, and Progress as (DoneFraction, total bytes); Retrying(from)
// is Download::retrying(). Each event with a count is followed at once by its 64-bit twin
// (FileSize64 after FileSize...), which carries the count in full: the window's controller takes
// those, so that a package of 2 GiB or more is told truly.
// Destroying the widget mid-download leaves no partial file and raises nothing.
class bkDLControl : public QWidget, public DownloadComponent
{
    Q_OBJECT

public:
    explicit bkDLControl(QWidget *parent = nullptr);
    ~bkDLControl() override;

    QString SourceUrl() const override { return m_sourceUrl; }
    void setSourceUrl(const QString &url) override { m_sourceUrl = url; }
    void setSaveFolder(const QString &folder) override { m_saveFolder = folder; }
    void setSaveName(const QString &name) override { m_saveName = name; }
    // Which signer the packages it saves must have; a package's sink is made through it
    // (SequenceSink). Set before StartDownload().
    void setPackageSigning(const PackageSigning &signing) { m_signing = signing; }
    // Where the last completed download was saved; empty before the first one.
    QString SavedFile() const override { return m_savedFile; }
    QString SignerKeeping() const override { return m_signerKeeping; }
    // Why the last Failed came, in the system's or the network's words (Download's
    // failureCause()); empty when nothing more than the code is known.
    QString FailureCause() const override;

    // Fetches SourceUrl into the save folder under the save name. Refused (nothing raised) while
    // a download runs.
    void StartDownload() override;
    // Stops the running download; does nothing when none runs.
    void CancelDownload() override;

    // Whether a download runs (or waits for releaseStart()).
    bool isRunning() const;

    // While held, StartDownload takes the address and folder but sends nothing: the transfer
    // starts at releaseStart(), with the same events as a start made then. A cancel starts and
    // stops a held download, so that it raises Canceled as ever. For a window whose first paint
    // should not wait for network work.
    void holdStart();
    void releaseStart();

    // A download that receives no byte for this long breaks off; after the retries it fails with
    // CannotDownload (default 30 s).
    void setStallTimeout(int milliseconds);
    // The largest body StartDownload accepts (-1, the default: no limit); see
    // Download::setMaxBodySize(). Failed(5) when a body is larger.
    void setMaxBodySize(qint64 bytes) override;

    QSize sizeHint() const override;

    // The part of the running download that has arrived, 0 to 1; 0 when none runs. The strip
    // draws it as its bar and reports it to assistive technology as a progress bar's value.
    float fraction() const { return m_fraction; }

signals:
    void Progress(float fraction, qint32 total);
    void Canceled();
    void Failed(qint32 code, qint32 httpStatus);
    void Completed(qint32 bytes);
    void MimeType(const QString &type);
    void FileSize(qint32 bytes);
    void Started();
    void Retrying(qint32 from);
    // The events above with their counts in full, each raised right after its 32-bit form.
    void FileSize64(qint64 bytes);
    void Progress64(float fraction, qint64 total);
    void Completed64(qint64 bytes);
    void Retrying64(qint64 from);

protected:
    void setSavedFile(const QString &path) { m_savedFile = path; }
    void paintEvent(QPaintEvent *event) override;

private:
    // The sink of the next start, which tells SignerKeeping() what became of a package's signer.
    std::unique_ptr<SaveSink> makeSink();
    void setFraction(float fraction);

    QString m_sourceUrl;
    QString m_saveFolder;
    QString m_saveName;
    PackageSigning m_signing;
    QString m_savedFile;
    QString m_signerKeeping;
    Download *m_download = nullptr;
    bool m_held = false;
    bool m_startWaiting = false; // a start arrived while held
    QString m_heldUrl;
    std::unique_ptr<SaveSink> m_heldSink;
    float m_fraction = 0; // of the running download, drawn as the bar
};
