#pragma once

#include "save/PackageSigning.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

class SaveSink;

// One file of the check-and-get sequence, the update page or a package, as the window and the
// command line both fetch it: the address asked, the folder and name it is saved under, the
// largest body taken, the sink each start saves into, the package's second request at the
// page's own letter case, and which failure leaves a check with a page that cannot be used.
// Both callers keep the one they run and follow it; neither writes these rules again.
class SequenceFile
{
public:
    // The update page from address, saved in folder under the page's own name.
    static SequenceFile infoPage(const QString &address, const QString &folder);
    // A package from address, saved in folder under fileName whatever the address says (the
    // address comes from the page and never chooses the file). pageCaseAddress is the page's
    // own spelling of address, empty when it is the same (see LetterCaseRetry).
    static SequenceFile package(const QString &address, const QString &pageCaseAddress,
                                const QString &folder, const QString &fileName);

    bool isInfoPage() const { return m_infoPage; }
    // The address to ask now: the one given, or the page-case one after takeLetterCaseRetry().
    QString address() const { return m_address; }
    QString folder() const { return m_folder; }
    QString fileName() const { return m_fileName; }

    // The largest body the download takes, in bytes: InfoPageFormat::MaxPageBytes for the page
    // (a larger one fails with DownloadFailure::TooLarge), -1 (no limit) for a package.
    qint64 maxBodySize() const;
    // A new sink for one start of the download: SequenceSink(folder(), fileName(), signing,
    // placed).
    std::unique_ptr<SaveSink>
    makeSink(const PackageSigning &signing = PackageSigning(),
             std::function<void(const PackageSigning::Placed &)> placed = nullptr) const;

    // After the download failed with httpStatus: true when it is to be asked once more, into the
    // same folder and name, at the page's own letter case; address() is then that address. Only
    // for a package, and only once (LetterCaseRetry).
    bool takeLetterCaseRetry(qint32 httpStatus);
    // Whether a failure with code (DownloadFailure) means the check found a page that cannot be
    // used, like a page that cannot be taken apart, rather than a download that failed: the page
    // was larger than maxBodySize().
    bool leavesUnusablePage(qint32 code) const;

private:
    bool m_infoPage = false;
    QString m_address;
    QString m_pageCaseAddress;
    QString m_folder;
    QString m_fileName;
};

// The sink a file of the sequence is saved into, made afresh for each start of its download:
// fileName in folder, put in place whole; a package only once its signature passed signing's
// check (PackageSigning::makeSink(), which tells placed what became of it). The update page
// (InfoPageFormat::PageFileName) is not flushed to the disk first; every other file, a package, is.
// The file's time is that of its writing; setKeepServerTime() on the sink gives it the server's
// instead.
std::unique_ptr<SaveSink>
SequenceSink(const QString &folder, const QString &fileName, const PackageSigning &signing,
             std::function<void(const PackageSigning::Placed &)> placed = nullptr);
