#pragma once

#include <QtGlobal>

// When a progress report is shown: at most one per MinIntervalMs, never going back, except once
// to 0 when the file was started again from its first byte. Pure: the caller hands in the time,
// in milliseconds on any steady clock.
class ProgressPacing
{
public:
    // Fewest milliseconds between two reports: at most ten a second.
    static constexpr qint64 MinIntervalMs = 100;

    // The count to show for `received` bytes at nowMs, or -1 for nothing now. A count shown
    // counts as a report.
    qint64 next(qint64 received, qint64 nowMs);

    // The file went back to its first byte: the next report is 0, once per download; a second
    // restart shows nothing until the count passes what was shown.
    void startedAgain();

    // Whether a report is due at nowMs by time alone (the first always). True counts as a
    // report.
    bool due(qint64 nowMs);

private:
    qint64 m_lastMs = -1;
    qint64 m_shown = 0;
    bool m_startedAgain = false;
    bool m_wentBack = false;
};
