#include "ProgressPacing.h"

qint64 ProgressPacing::next(qint64 received, qint64 nowMs)
{
    if (m_startedAgain && !m_wentBack && m_shown > 0) {
        m_wentBack = true;
        m_startedAgain = false;
        m_shown = 0;
        m_lastMs = nowMs;
        return 0;
    }
    if (received <= m_shown || !due(nowMs))
        return -1;
    m_shown = received;
    return received;
}

void ProgressPacing::startedAgain()
{
    // Nothing to go back from before the first report, nor a second time.
    m_startedAgain = m_shown > 0 && !m_wentBack;
}

bool ProgressPacing::due(qint64 nowMs)
{
    if (m_lastMs >= 0 && nowMs - m_lastMs < MinIntervalMs)
        return false;
    m_lastMs = nowMs;
    return true;
}
