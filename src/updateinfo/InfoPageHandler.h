#pragma once

#include "ParseInfoPage.h"

#include <QString>

// What a completed check produced, for the window or the command line to show.
struct InfoPageOutcome
{
    // "完成" + size text of the byte count + "下载并保存到" + the saved file; always set.
    QString logLine;
    // What was taken from the page: the notes when page.hasNotes(), both package addresses when
    // page.hasAddresses(), otherwise page.fault names the first limit the page broke. A page file
    // that could not be read counts as a page without the notes marker.
    InfoPage page;
    // Whether the page file was found and deleted.
    bool pageRemoved = false;
};

// Runs once per completed check download (byteCount >= 1). Reads folder + "norvel.htm" (folder
// ends in its separator), deletes it before looking inside, and takes the notes and the two
// package addresses out of it; savedFile is the download's own record of where it saved the
// page, used for the log line only. Touches nothing but that file; never fails.
InfoPageOutcome ProcessInfoPage(qint32 byteCount, const QString &savedFile, const QString &folder,
                                const QString &hostMarker);

// Deletes folder + "norvel.htm" when it is an ordinary file and says whether it did. A folder of
// that name, a hidden file or a missing file is left alone.
bool RemoveInfoPage(const QString &folder);
