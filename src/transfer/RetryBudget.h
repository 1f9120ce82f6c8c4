#pragma once

#include <QtGlobal>

// How long a download that keeps breaking off goes on asking again. Pure and clock-free: the
// caller reports each break with what the file holds by then, and gets back whether to try
// again and after how long.
//
// An attempt is fruitful when it leaves the file longer than it has ever been; the count of
// fruitless attempts in a row goes back to 0 with it, and so does the wait. The download gives
// up after MaxFruitlessAttempts fruitless attempts in a row, or after MaxAttempts attempts in
// all however much each brought (a server that sends one new byte per attempt), and is then
// reported with the code of the first break, the one that started the trouble.
class RetryBudget
{
public:
    // Fruitless attempts in a row before giving up.
    static constexpr int MaxFruitlessAttempts = 5;
    // Attempts in all, the first one included, before giving up.
    static constexpr int MaxAttempts = 20;
    // The longest wait, in multiples of the first.
    static constexpr int MaxWaitFactor = 8;

    struct Decision
    {
        bool retry = false;
        // Before the next attempt, when retry.
        int waitMs = 0;
        // The failure to report, when not retry.
        qint32 code = 0;
    };

    // firstWaitMs: the wait after a fruitful attempt; it doubles for each fruitless one in a
    // row, up to MaxWaitFactor times itself.
    explicit RetryBudget(int firstWaitMs = 1000) : m_firstWaitMs(firstWaitMs) {}

    // The running attempt broke off with failure `code`; the file now holds `bytesHeld` bytes
    // (less than before when it was started again).
    Decision brokeOff(qint32 code, qint64 bytesHeld);

    // Attempts that broke off so far.
    int breaks() const { return m_breaks; }

private:
    int m_firstWaitMs;
    int m_nextWaitMs = -1;
    int m_breaks = 0;
    int m_fruitless = 0;
    qint64 m_highWater = 0;
    qint32 m_firstCode = 0;
};
