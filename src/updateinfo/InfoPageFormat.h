#pragma once

#include <QStringView>

// The fixed texts and sizes of the update-information page and of the package addresses built
// from it. The vendor's download host is not here: it comes from AppConfig::downloadHostMarker.
namespace InfoPageFormat {

// Name of the saved page in the application directory.
inline constexpr QStringView PageFileName = u"norvel.htm";

// The notes start right after this marker; its first character also starts the window.
inline constexpr QStringView NotesMarker = u"官方安装程序";
// The notes end before the first occurrence of this text in the window.
inline constexpr QStringView NotesEndMarker = u"下载";
// Everything the parser looks for must lie wholly inside this many UTF-16 units, counted from
// the notes marker's first character.
inline constexpr qsizetype WindowLength = 1000;

// A real page is a few kilobytes: a check refuses a larger one as soon as it is announced or
// has arrived, so that a bad server cannot make a check take the memory or the disk.
inline constexpr qint64 MaxPageBytes = 1024 * 1024;

// The antivirus package as it is searched for in the lower-cased window.
inline constexpr QStringView PackageMarker = u"xav2009.exe";

// The parts of the two composed package addresses.
inline constexpr QStringView AddressScheme = u"http://";
inline constexpr QStringView AntivirusFileName = u"Xav2009.exe";
inline constexpr QStringView FirewallFileName = u"Xfw2009.exe";

} // namespace InfoPageFormat
