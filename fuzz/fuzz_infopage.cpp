// Feeds arbitrary bytes to the update-information page reader as if they were the saved page,
// and checks that every input ends in either a complete result or a named fault, with results
// that keep the page format's promises.
#include "updateinfo/InfoPageFormat.h"
#include "updateinfo/ParseInfoPage.h"

#include <QUrl>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace F = InfoPageFormat;

namespace {

constexpr QStringView Host = u"download.norvel.com";

void checkInvariants(const InfoPage &page)
{
    switch (page.fault) {
    case InfoPageFault::None:
    case InfoPageFault::NoNotesMarker:
    case InfoPageFault::NoNotesEnd:
    case InfoPageFault::NoHost:
    case InfoPageFault::NoPackage:
    case InfoPageFault::BadAddress:
        break;
    default:
        assert(!"fault outside the named limits");
    }

    if (page.fault == InfoPageFault::NoNotesMarker)
        assert(page.notesMarkerPos == 0);
    else
        assert(page.notesMarkerPos >= 1);

    if (!page.hasNotes()) {
        assert(page.notes.isEmpty());
    } else {
        // "下载" ends at or before the window's last unit, after the 6-unit marker.
        assert(page.notesEndPos >= F::NotesMarker.size() + 1);
        assert(page.notesEndPos + F::NotesEndMarker.size() - 1 <= F::WindowLength);
        assert(page.notes.size() == page.notesEndPos - 1 - F::NotesMarker.size());
        assert(page.notes.size() <= F::WindowLength - F::NotesMarker.size() - 2);
        assert(!page.notes.contains(F::NotesEndMarker));
    }

    if (!page.hasAddresses()) {
        assert(page.antivirusAddress.isEmpty() && page.firewallAddress.isEmpty());
        return;
    }
    const QString &av = page.antivirusAddress;
    const QString &fw = page.firewallAddress;
    assert(page.hostPos >= 1 && page.packagePos >= page.hostPos);
    assert(page.packagePos + F::PackageMarker.size() - 1 <= F::WindowLength);
    // Both on the download host at its port, with nothing that could reach a terminal or end
    // the path early.
    for (const QString *address : {&av, &fw}) {
        const QUrl url(*address, QUrl::StrictMode);
        assert(url.isValid());
        assert(url.scheme() == QLatin1String("http"));
        assert(url.host() == Host && url.port(80) == 80 && url.userInfo().isEmpty());
        assert(!url.hasQuery() && !url.hasFragment());
        for (const QChar c : *address)
            assert(c.unicode() >= 0x20 && !(c.unicode() >= 0x7f && c.unicode() <= 0x9f) &&
                   c != u'\\');
    }
    // The package name ends the path, whatever the directory's last segment held before it.
    assert(av.endsWith(F::AntivirusFileName) && QUrl(av).path().endsWith(F::AntivirusFileName));
    assert(fw.endsWith(F::FirewallFileName) && QUrl(fw).path().endsWith(F::FirewallFileName));
    assert(av.size() == fw.size());
    assert(QStringView(av).chopped(F::AntivirusFileName.size()) ==
           QStringView(fw).chopped(F::FirewallFileName.size()));
    // Directory part: from the host up to the package name, percent-encoding making it longer
    // at most three times.
    const qsizetype directory = av.size() - F::AddressScheme.size() - F::AntivirusFileName.size();
    assert(directory >= page.packagePos - page.hostPos);
    assert(directory <= 3 * (page.packagePos - page.hostPos));
    assert(page.packagePos - page.hostPos <= F::WindowLength - F::PackageMarker.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkInvariants(ParseInfoPageBytes(bytes, Host));
    return 0;
}
