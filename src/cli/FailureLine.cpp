/*
 * Builds one-line failure messages: the window's text, then what was tried and its cause, the
 * cause possibly coming from PageFaultCause for an unusable page.
 */
#include "FailureLine.h"

QString FailureLine(const QString &windowText, const QString &tried, const QString &cause)
{
    // Both parts are joined by ": "; one alone stands bare, so tried "/a" with no cause gives
    // "text (/a)".
    const QString what =
        tried.isEmpty() || cause.isEmpty() ? tried + cause : tried + QStringLiteral(": ") + cause;
    return what.isEmpty() ? windowText
                          : windowText + QStringLiteral(" (") + what + QLatin1Char(')');
}

QString PageFaultCause(InfoPageFault fault)
{
    switch (fault) {
    case InfoPageFault::None:
        break;
    case InfoPageFault::NoNotesMarker:
        return QStringLiteral("not an update page (no version notes)");
    case InfoPageFault::NoNotesEnd:
        return QStringLiteral("the version notes do not end");
    case InfoPageFault::NoHost:
        return QStringLiteral("no address on the download host");
    case InfoPageFault::NoPackage:
        return QStringLiteral("no package name after the download host");
    case InfoPageFault::BadAddress:
        return QStringLiteral("the package address is not safe");
    }
    // None gives an empty cause, which FailureLine then leaves out.
    return QString();
}
