#pragma once

#include <QString>
#include <QStringView>

// Composes the address of a package from the directory text of the update page: "http://" +
// directory + fileName, where the directory starts with the download host marker and runs up
// to the package name. The page is not trusted to keep to a directory:
// - a backslash or a control character (C0, DEL, C1) anywhere, and "?", "#" or "@" before the
//   end of the host, refuse the address;
// - in the path, characters that are legal there only when percent-encoded (space, "?", "#",
//   quotes, angle brackets and the like, a "%" that starts no escape) are percent-encoded, so
//   that the whole directory stays path and the file name stays at its end;
// - the parsed address must have the marker's host and port (80 when the marker names none)
//   and no user information.
// Returns the address, or an empty text when it is refused. Pure.
QString PackageAddress(QStringView directory, QStringView fileName, QStringView hostMarker);
