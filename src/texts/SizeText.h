#pragma once

#include <QString>

// A byte count as a short text for the log and the status line: "512b", "14k", "1.5M", "0.5G".
// Below 1024 the count itself with "b" (negative counts included); below 1048576 whole
// kibibytes with "k"; below 536870912 mebibytes with one decimal and "M"; above that gibibytes
// with one decimal and "G", however large. The decimal is rounded half up and written with
// decimalPoint; a trailing ".0" (with a literal point) is then dropped, so "1.0M" reads "1M" while
// "1,0M" stays.
QString SizeText(qint64 bytes, const QString &decimalPoint);

// The same with the decimal separator of the user's locale.
QString SizeText(qint64 bytes);
