#include "SizeText.h"

#include <QLocale>

namespace {

// quotient / 1024 with one decimal, half rounded up. quotient is a whole number of KiB (for M)
// or MiB (for G); doing the rounding in integers keeps exact halves exact (1.25 -> 1.3).
QString oneDecimal(qint64 quotient, const QString &decimalPoint)
{
    const qint64 tenths = (quotient * 10 + 512) / 1024;
    return QString::number(tenths / 10) + decimalPoint + QString::number(tenths % 10);
}

} // namespace

QString SizeText(qint64 bytes, const QString &decimalPoint)
{
    if (bytes < 1024)
        return QString::number(bytes) + QLatin1Char('b');
    if (bytes < 1048576)
        return QString::number(bytes / 1024) + QLatin1Char('k');

    const bool mega = bytes < 536870912;
    QString number = oneDecimal(mega ? bytes / 1024 : bytes / 1048576, decimalPoint);
    // Only a point followed by a zero goes: with a comma as separator "1,0" is left as it is.
    number.remove(QStringLiteral(".0"));
    return number + (mega ? QLatin1Char('M') : QLatin1Char('G'));
}

QString SizeText(qint64 bytes)
{
    return SizeText(bytes, QLocale().decimalPoint());
}
