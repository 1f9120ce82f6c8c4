#include "Flusher.h"

Flusher::Flusher(NativeFile::Handle handle) : m_handle(handle), m_thread([this] { run(); }) {}

Flusher::~Flusher()
{
    stop();
}

void Flusher::request(std::int64_t end)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (end <= m_requested || m_finishing || m_stopping)
            return;
        m_requested = end;
    }
    m_wake.notify_one();
}

void Flusher::finish(std::int64_t end, std::function<void(int)> last)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
        m_requested = end;
        m_finishing = true;
        m_last = std::move(last);
    }
    m_wake.notify_one();
}

void Flusher::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void Flusher::restart()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_epoch;
    m_requested = 0;
    m_attempted = 0;
    m_flushed = 0;
}

std::int64_t Flusher::flushedBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flushed;
}

int Flusher::flushCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flushes;
}

void Flusher::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock,
                    [this] { return m_stopping || m_finishing || m_requested > m_attempted; });
        if (m_stopping)
            return;
        const bool finishing = m_finishing;
        const std::int64_t end = m_requested;
        const std::uint64_t epoch = m_epoch;
        int error = 0;
        if (end > m_attempted || finishing) {
            m_attempted = end;
            // The flush runs unlocked: the UI thread keeps writing and asking meanwhile.
            lock.unlock();
            error = NativeFile::flushData(m_handle);
            lock.lock();
            ++m_flushes;
            if (error == 0 && epoch == m_epoch && end > m_flushed)
                m_flushed = end;
            if (error != 0 && m_error == 0)
                m_error = error;
        }
        if (finishing) {
            // A stop() that came during the final flush drops the last job: what it would
            // have done (put the file in place) must not happen after a cancel.
            if (m_stopping)
                return;
            std::function<void(int)> last = std::move(m_last);
            const int firstError = m_error;
            lock.unlock();
            last(firstError);
            return;
        }
    }
}
