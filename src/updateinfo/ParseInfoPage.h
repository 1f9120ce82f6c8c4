#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The first limit of the update-information page that a page breaks, in the order the parser
// needs them. Everything before the broken limit has been taken from the page.
enum class InfoPageFault
{
    None,          // notes and both addresses were taken
    NoNotesMarker, // "官方安装程序" is not in the page
    NoNotesEnd,    // no "下载" lies wholly inside the window after the marker
    NoHost,        // the download host is not wholly inside the window (or the marker is empty)
    NoPackage,     // "xav2009.exe" is not wholly inside the window at or after the host
    BadAddress,    // the text between host and package makes no safe address on the download
                   // host (see PackageAddress)
};

// What the parser took from a page. Positions are 1-based and count UTF-16 units, 0 when the
// text was not found or not searched: notesMarkerPos in the page, the others in the window.
struct InfoPage
{
    InfoPageFault fault = InfoPageFault::NoNotesMarker;
    QString notes; // valid when hasNotes(): the text between marker and "下载", page case
    // Valid when hasAddresses(): "http://" + directory + "Xav2009.exe" (or "Xfw2009.exe"), the
    // directory's path percent-encoded where it must be (PackageAddress).
    QString antivirusAddress;
    QString firewallAddress;
    // Valid when hasAddresses(): the same addresses with the directory's path as the page spells
    // it (the host as above), where that differs in letter case from the lower-cased one; empty
    // otherwise. Most servers tell letter case apart in paths: where the lower-cased address
    // is not found, this one is asked for once (LetterCaseRetry).
    QString antivirusPageCaseAddress;
    QString firewallPageCaseAddress;
    qsizetype notesMarkerPos = 0;
    qsizetype notesEndPos = 0;
    qsizetype hostPos = 0;
    qsizetype packagePos = 0;

    bool hasNotes() const
    {
        return fault == InfoPageFault::None || fault == InfoPageFault::NoHost ||
               fault == InfoPageFault::NoPackage || fault == InfoPageFault::BadAddress;
    }
    bool hasAddresses() const { return fault == InfoPageFault::None; }
};

// Cuts the notes and the vendor's download directory out of a page text and composes the two
// package addresses. hostMarker is the download host in lower case (with ":port" when it is not
// 80); an empty one is never found. Pure; never fails: a page that breaks a limit gives the fault
// and whatever came before.
InfoPage ParseInfoPage(QStringView pageText, QStringView hostMarker);

// DecodeInfoPage() followed by ParseInfoPage(): the whole way from the saved bytes.
InfoPage ParseInfoPageBytes(QByteArrayView pageBytes, QStringView hostMarker);

// Lower-cases a text one character at a time without changing its length: a character whose
// lower-case form has a different length (U+0130 becomes "i" + U+0307) is left as it is, so
// that every position found in the result is also a position in the original.
QString LowerCaseKeepingPositions(QStringView text);
