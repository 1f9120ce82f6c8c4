#include "ParseInfoPage.h"

#include "DecodeInfoPage.h"
#include "InfoPageFormat.h"
#include "PackageAddress.h"

#include <QUrl>

namespace F = InfoPageFormat;

namespace {

// 1-based position of the first occurrence of what in text, exact comparison; 0 when absent.
// An empty needle counts as absent: it would match anywhere and anchor nothing.
qsizetype find(QStringView text, QStringView what)
{
    if (what.isEmpty())
        return 0;
    return text.indexOf(what, 0, Qt::CaseSensitive) + 1;
}

} // namespace

QString LowerCaseKeepingPositions(QStringView text)
{
    QString lower(text.size(), Qt::Uninitialized);
    QChar *out = lower.data();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            // A letter beyond the BMP lower-cases by its code point. Its lower form is two units
            // as well for every such letter Unicode has; one that was not would be left alone.
            const char32_t ucs = QChar::surrogateToUcs4(c, text[i + 1]);
            const char32_t low = QChar::toLower(ucs);
            if (QChar::requiresSurrogates(low)) {
                out[i] = QChar(QChar::highSurrogate(low));
                out[i + 1] = QChar(QChar::lowSurrogate(low));
            } else {
                out[i] = c;
                out[i + 1] = text[i + 1];
            }
            ++i;
            continue;
        }
        // QChar::toLower gives only one-unit mappings and leaves the character alone where the
        // full mapping is longer; QString::toLower would insert units and shift positions.
        out[i] = c.toLower();
    }
    return lower;
}

InfoPage ParseInfoPage(QStringView pageText, QStringView hostMarker)
{
    InfoPage page;

    // Notes: the window starts at the marker's first character and holds at most WindowLength
    // units; every later search looks only inside it.
    page.notesMarkerPos = find(pageText, F::NotesMarker);
    if (page.notesMarkerPos == 0) {
        page.fault = InfoPageFault::NoNotesMarker;
        return page;
    }
    const QStringView window = pageText.mid(page.notesMarkerPos - 1, F::WindowLength);

    page.notesEndPos = find(window, F::NotesEndMarker);
    if (page.notesEndPos == 0) {
        page.fault = InfoPageFault::NoNotesEnd;
        return page;
    }
    // The marker contains no "下载", so the end lies at or after the first notes position.
    const qsizetype notesStart = F::NotesMarker.size(); // 0-based first notes unit
    page.notes = window.mid(notesStart, page.notesEndPos - 1 - notesStart).toString();

    // Addresses: the same window, lower-cased, so that the host and the package file name are
    // found in any letter case and the directory comes out in lower case.
    const QString lowerWindow = LowerCaseKeepingPositions(window);
    page.hostPos = find(lowerWindow, hostMarker);
    if (page.hostPos == 0) {
        page.fault = InfoPageFault::NoHost;
        return page;
    }
    page.packagePos = find(lowerWindow, F::PackageMarker);
    // Only the first package name counts, and it has to come at or after the host.
    if (page.packagePos < page.hostPos) {
        page.fault = InfoPageFault::NoPackage;
        return page;
    }
    const QStringView directory =
        QStringView(lowerWindow).mid(page.hostPos - 1, page.packagePos - page.hostPos);

    page.antivirusAddress = PackageAddress(directory, F::AntivirusFileName, hostMarker);
    page.firewallAddress = PackageAddress(directory, F::FirewallFileName, hostMarker);
    if (page.antivirusAddress.isEmpty() || page.firewallAddress.isEmpty()) {
        page.antivirusAddress.clear();
        page.firewallAddress.clear();
        page.fault = InfoPageFault::BadAddress;
        return page;
    }
    page.fault = InfoPageFault::None;

    // The same positions in the page's own text, the host kept as above (host names know no
    // letter case): only a path that differs in letter case gives a second address.
    const qsizetype slash = directory.indexOf(u'/');
    if (slash >= 0) {
        const QString pageCaseDirectory =
            directory.first(slash).toString() +
            window.mid(page.hostPos - 1 + slash, directory.size() - slash).toString();
        const QString av = PackageAddress(pageCaseDirectory, F::AntivirusFileName, hostMarker);
        // "%4a" and "%4A" are the same byte: an address that differs only there is the same.
        if (!av.isEmpty() && QUrl(av) != QUrl(page.antivirusAddress)) {
            page.antivirusPageCaseAddress = av;
            page.firewallPageCaseAddress =
                PackageAddress(pageCaseDirectory, F::FirewallFileName, hostMarker);
        }
    }
    return page;
}

InfoPage ParseInfoPageBytes(QByteArrayView pageBytes, QStringView hostMarker)
{
    const QString text = DecodeInfoPage(pageBytes);
    return ParseInfoPage(text, hostMarker);
}
