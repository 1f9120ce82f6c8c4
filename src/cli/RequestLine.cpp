/*
 * Turns a finished request and a retry into the one-line texts the command line prints, joining
 * the parts in a fixed order.
 */
#include "RequestLine.h"

#include "platform/AddressName.h"

#include <QStringList>

QString RequestLine(const DownloadRequest &request)
{
    QString line = AddressName(request.url);
    line += request.proxy.isEmpty() ? QStringLiteral(" direct")
                                    : QStringLiteral(" via ") + AddressName(request.proxy);
    QStringList asked;
    // An end check and a start offset are never shown together: the end check wins, and a request
    // from byte 0 adds nothing.
    if (request.endCheck)
        asked << QStringLiteral("checking the end");
    else if (request.from > 0)
        asked << QStringLiteral("from byte %1").arg(request.from);
    if (request.ifNoneMatch)
        asked << QStringLiteral("if-none-match");
    if (request.ifModifiedSince)
        asked << QStringLiteral("if-modified-since");
    if (!asked.isEmpty())
        line += QStringLiteral(", ") + asked.join(QLatin1Char(' '));
    line += QStringLiteral(": ");
    if (request.status > 0)
        line += QString::number(request.status);
    else
        line += QStringLiteral("no answer");
    if (!request.error.isEmpty())
        line += QStringLiteral(" (") + request.error + QLatin1Char(')');
    line += QStringLiteral(", %1 bytes, %2 ms").arg(request.bytes).arg(request.milliseconds);
    return line;
}

QString RetryLine(const QString &name, const DownloadRetry &retry)
{
    // The wait is rounded up to whole seconds, so 1500 ms reads 2 s and 1 ms reads 1 s, never 0.
    return QStringLiteral("%1: %2; again in %3 s, attempt %4 of %5")
        .arg(name, retry.cause)
        .arg((retry.waitMs + 999) / 1000)
        .arg(retry.attempt)
        .arg(retry.maxAttempts);
}
