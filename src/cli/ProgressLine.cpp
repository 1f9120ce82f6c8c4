/*
 * Formats the progress line the command line redraws: name, percentage or bytes so far, speed and
 * time left, with the speed taken from ProgressMeter since the download began.
 */
#include "ProgressLine.h"

#include "texts/PercentText.h"
#include "texts/SizeText.h"

#include <cmath>

QString ProgressLineText(const QString &fileName, qint64 received, qint64 total,
                         double bytesPerSecond)
{
    // A zero speed, as the meter gives early on, shows as "--" and "--:--".
    const bool speedKnown = bytesPerSecond > 0;
    QString line = fileName + QStringLiteral("  ");
    if (total > 0)
        line +=
            PercentText(DoneFraction(received, total)) + QStringLiteral(" of ") + SizeText(total);
    else
        line += SizeText(received);
    line +=
        QStringLiteral("  ") + (speedKnown ? SizeText(qint64(bytesPerSecond)) + QStringLiteral("/s")
                                           : QStringLiteral("--"));
    if (total > 0) {
        // Clamped so that more bytes than announced never give a negative time.
        const qint64 left = qMax<qint64>(0, total - received);
        line += QStringLiteral("  ") +
                (speedKnown ? TimeLeftText(qint64(std::ceil(double(left) / bytesPerSecond)))
                            : QStringLiteral("--:--")) +
                QStringLiteral(" left");
    }
    return line;
}

QString TimeLeftText(qint64 seconds)
{
    seconds = qMax<qint64>(0, seconds);
    const qint64 h = seconds / 3600;
    // Minutes are padded only after hours: 3725 s gives "1:02:05", while 125 s gives "2:05".
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    const QString mmss =
        QStringLiteral("%1:%2")
            .arg(h > 0 ? QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')) : QString::number(m))
            .arg(s, 2, 10, QLatin1Char('0'));
    return h > 0 ? QString::number(h) + QLatin1Char(':') + mmss : mmss;
}

double ProgressMeter::bytesPerSecond(qint64 received, qint64 nowMs) const
{
    const qint64 elapsed = nowMs - m_startMs;
    // Too short a sample, or nothing received, counts as an unknown speed.
    if (elapsed < MinSpeedSampleMs || received <= 0)
        return 0;
    return double(received) * 1000.0 / double(elapsed);
}
