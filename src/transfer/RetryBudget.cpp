/*
 * Turns each reported break into a retry decision by tracking the longest file seen, the fruitless
 * breaks in a row and a doubling wait.
 */
#include "RetryBudget.h"

RetryBudget::Decision RetryBudget::brokeOff(qint32 code, qint64 bytesHeld)
{
    if (m_firstCode == 0)
        m_firstCode = code;
    ++m_breaks;
    if (bytesHeld > m_highWater) {
        m_highWater = bytesHeld;
        m_fruitless = 0;
        m_nextWaitMs = m_firstWaitMs;
    } else {
        ++m_fruitless;
    }
    if (m_nextWaitMs < 0)
        m_nextWaitMs = m_firstWaitMs;
    // The next attempt would be attempt m_breaks + 1.
    if (m_fruitless >= MaxFruitlessAttempts || m_breaks >= MaxAttempts)
        return {false, 0, m_firstCode};
    const int wait = m_nextWaitMs;
    // With a first wait of 1000 ms, fruitless breaks get waits of 1000, 2000, 4000 and 8000, then
    // stay at 8000.
    m_nextWaitMs = int(qMin(qint64(m_nextWaitMs) * 2, qint64(m_firstWaitMs) * MaxWaitFactor));
    return {true, wait, 0};
}
