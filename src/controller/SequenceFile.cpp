#include "SequenceFile.h"

#include "save/SaveSink.h"
#include "transfer/DownloadFailure.h"
#include "updateinfo/InfoPageFormat.h"
#include "updateinfo/LetterCaseRetry.h"

SequenceFile SequenceFile::infoPage(const QString &address, const QString &folder)
{
    SequenceFile file;
    file.m_infoPage = true;
    file.m_address = address;
    file.m_folder = folder;
    file.m_fileName = InfoPageFormat::PageFileName.toString();
    return file;
}

SequenceFile SequenceFile::package(const QString &address, const QString &pageCaseAddress,
                                   const QString &folder, const QString &fileName)
{
    SequenceFile file;
    file.m_address = address;
    file.m_pageCaseAddress = pageCaseAddress;
    file.m_folder = folder;
    file.m_fileName = fileName;
    return file;
}

qint64 SequenceFile::maxBodySize() const
{
    return m_infoPage ? InfoPageFormat::MaxPageBytes : -1;
}

std::unique_ptr<SaveSink>
SequenceFile::makeSink(const PackageSigning &signing,
                       std::function<void(const PackageSigning::Placed &)> placed) const
{
    return SequenceSink(m_folder, m_fileName, signing, std::move(placed));
}

bool SequenceFile::takeLetterCaseRetry(qint32 httpStatus)
{
    if (m_infoPage)
        return false;
    const QString retry = LetterCaseRetry(m_address, httpStatus, m_pageCaseAddress);
    if (retry.isEmpty())
        return false;
    m_address = retry;
    return true;
}

bool SequenceFile::leavesUnusablePage(qint32 code) const
{
    return m_infoPage && code == DownloadFailure::TooLarge;
}

std::unique_ptr<SaveSink> SequenceSink(const QString &folder, const QString &fileName,
                                       const PackageSigning &signing,
                                       std::function<void(const PackageSigning::Placed &)> placed)
{
    auto sink = signing.makeSink(folder, fileName, std::move(placed));
    // The page is read once, by this run, right after it is in place, and every check fetches it
    // anew: after a power cut an old or empty page is never read. Flushing it to the disk first
    // would only cost time (a third of a --check on ext4, and as much of the window's check).
    // It is still put in place whole.
    if (fileName == InfoPageFormat::PageFileName)
        sink->setDurable(false);
    return sink;
}
