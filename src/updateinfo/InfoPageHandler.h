#pragma once

#include "ParseInfoPage.h"

#include <QString>

// What a completed check produced, for the window or the command line to show.
struct InfoPageOutcome
{
    // What was taken from the page: the notes when page.hasNotes(), both package addresses when
    // page.hasAddresses(), otherwise page.fault names the first limit the page broke. A page file
    // that could not be read counts as a page without the notes marker.
    InfoPage page;
    // Whether the page file was found and deleted.
    bool pageRemoved = false;
};

// Runs once per completed check download (of at least one byte). Reads folder + "norvel.htm"
// (folder ends in its separator), deletes it before looking inside, and takes the notes and the
// two package addresses out of it. Touches nothing but that file; never fails.
InfoPageOutcome ProcessInfoPage(const QString &folder, const QString &hostMarker);

// Deletes folder + "norvel.htm" when it is an ordinary file (isOrdinaryFile) and says whether it
// did. A folder or a link of that name, a hidden or system file, or a missing file is left alone.
bool RemoveInfoPage(const QString &folder);
