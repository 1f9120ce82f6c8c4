#pragma once

#include <QString>
#include <QWidget>

// The download component: fetches one URL into a folder and reports by signals. It sits in the
// window as a thin strip in which it draws the progress of the running download.
//
// Every signal is raised from the event loop, after the call that caused it has returned.
class bkDLControl : public QWidget
{
    Q_OBJECT

public:
    explicit bkDLControl(QWidget *parent = nullptr);
    ~bkDLControl() override;

    QString SourceUrl() const { return m_sourceUrl; }
    void setSourceUrl(const QString &url) { m_sourceUrl = url; }
    QString SaveFolder() const { return m_saveFolder; }
    void setSaveFolder(const QString &folder) { m_saveFolder = folder; }
    // Where the last completed download was saved; empty before the first one.
    QString SavedFile() const { return m_savedFile; }

    // Fetches SourceUrl into SaveFolder. Refused (nothing raised) while a download runs.
    virtual void StartDownload();
    // Stops the running download; does nothing when none runs.
    virtual void CancelDownload();

signals:
    void Progress(float fraction, float second, qint32 total);
    void Canceled();
    void Failed(qint32 code, qint32 second);
    void Completed(qint32 bytes);
    void MimeType(const QString &type);
    void FileSize(qint32 bytes);
    void Started();

protected:
    void setSavedFile(const QString &path) { m_savedFile = path; }

private:
    QString m_sourceUrl;
    QString m_saveFolder;
    QString m_savedFile;
};
