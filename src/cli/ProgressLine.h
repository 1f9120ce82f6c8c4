#pragma once

#include "transfer/ProgressPacing.h"

#include <QString>

// The progress line of one package on a terminal, redrawn in place:
//   "Xav2009.exe  45% of 3M  1.2M/s  0:03 left"
// The size texts and the percentage are the window's (SizeText, PercentText of DoneFraction). With
// an unknown total the line shows the bytes so far instead of the share and has no time left;
// before a speed is known both read "--". Pure.
QString ProgressLineText(const QString &fileName, qint64 received, qint64 total,
                         double bytesPerSecond);

// Seconds as "0:07", "12:34" or "1:02:03".
QString TimeLeftText(qint64 seconds);

// Paces the redraws of one progress line and measures its speed. Times are milliseconds on any
// steady clock, handed in by the caller.
class ProgressMeter
{
public:
    // Fewest milliseconds between two redraws: at most ten a second.
    static constexpr qint64 MinIntervalMs = ProgressPacing::MinIntervalMs;
    // Time before a speed is told.
    static constexpr qint64 MinSpeedSampleMs = 500;

    explicit ProgressMeter(qint64 startMs) : m_startMs(startMs) {}

    // Whether a redraw is due at nowMs: the first one always, then one per MinIntervalMs.
    // A true answer counts as a redraw.
    bool due(qint64 nowMs) { return m_pacing.due(nowMs); }

    // Average speed since the start; 0 for the first MinSpeedSampleMs, when a few bytes in a
    // few milliseconds would claim a speed far off the mark.
    double bytesPerSecond(qint64 received, qint64 nowMs) const;

private:
    qint64 m_startMs;
    ProgressPacing m_pacing;
};
