#pragma once

#include <QString>
#include <QtGlobal>

// Whether a package download that failed is asked for once more, at the address in the page's
// own letter case. The package addresses are built from the lower-cased page, so a folder the
// page writes "Files" becomes "files"; a server that tells letter case apart in paths (most do)
// answers 404 there, while the page's own link works.
//
// Returns pageCaseAddress when failedAddress was answered with HTTP 404 and pageCaseAddress is
// another address (ParseInfoPage gives it only when the page's spelling differs); otherwise an
// empty text: nothing more is asked. Asked again about the page-case address itself, it returns
// an empty text, so the second request comes once. Pure.
QString LetterCaseRetry(const QString &failedAddress, qint32 httpStatus,
                        const QString &pageCaseAddress);
