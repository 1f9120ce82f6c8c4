#include "Flusher.h"

#include <algorithm>

namespace {

// Written blocks kept for the owner's next ones: enough that a steady download allocates none.
constexpr std::size_t SpareBlocks = 4;
// The disk is asked to start on what was written once this much has gathered: fewer, larger
// writes than one per block, which the disk takes faster while the download goes on.
constexpr std::int64_t WritebackBytes = 4 * 1024 * 1024;

} // namespace

Flusher::Flusher(NativeFile::Handle handle, Settings settings)
    : m_handle(handle), m_settings(std::move(settings)), m_thread([this] { run(); })
{}

Flusher::~Flusher()
{
    stop();
}

std::vector<char> Flusher::write(std::vector<char> block)
{
    std::vector<char> spare;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto size = static_cast<std::int64_t>(block.size());
        m_handed += size;
        if (m_stopping || m_finishing || m_error != 0)
            return spare;
        m_queuedBytes += size;
        Job job;
        job.data = std::move(block);
        m_queue.push_back(std::move(job));
        if (!m_spare.empty()) {
            spare = std::move(m_spare.back());
            m_spare.pop_back();
        }
    }
    m_wake.notify_one();
    return spare;
}

void Flusher::restart(std::int64_t position)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping || m_finishing || m_error != 0)
            return;
        // The blocks still waiting would be emptied away at once: they are never written.
        for (const Job &job : m_queue)
            m_queuedBytes -= static_cast<std::int64_t>(job.data.size());
        m_queue.clear();
        m_handed = position;
        Job job;
        job.truncate = true;
        job.position = position;
        m_queue.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void Flusher::finish(std::function<void(int)> last)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping || m_finishing)
            return;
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
        m_queue.clear();
        m_queuedBytes = 0;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

bool Flusher::isBehind(std::int64_t handed, std::int64_t base)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_error != 0 || m_stopping)
        return false;
    const std::int64_t unflushed = handed - std::max(m_flushed, base);
    const bool behind = m_queuedBytes > m_settings.maxQueuedBytes ||
                        (m_settings.durable && unflushed > 2 * m_settings.flushInterval);
    if (behind)
        m_caughtUpWanted = true;
    return behind;
}

std::int64_t Flusher::flushedTo() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flushed;
}

std::int64_t Flusher::flushedBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flushed - m_base;
}

int Flusher::flushCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flushes;
}

int Flusher::error() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

void Flusher::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_finishing || !m_queue.empty(); });
        if (m_stopping)
            return;
        if (!m_queue.empty()) {
            Job job = std::move(m_queue.front());
            m_queue.pop_front();
            const auto size = static_cast<std::int64_t>(job.data.size());
            int error = 0;
            // After a failure nothing more is written: the save is lost anyway.
            const std::int64_t offset = m_written - m_base;
            if (m_error == 0) {
                // Unlocked: the owner keeps handing blocks over meanwhile.
                lock.unlock();
                if (m_settings.hook)
                    m_settings.hook(job.truncate ? "truncate" : "write");
                error = job.truncate ? NativeFile::truncateToZero(m_handle)
                                     : NativeFile::writeAll(m_handle, job.data.data(), size);
                if (error == 0 && job.truncate && m_settings.emptied)
                    m_settings.emptied();
                else if (error == 0 && !job.truncate && m_settings.written)
                    m_settings.written(job.data.data(), size);
                // The disk starts on what was written while the next blocks are: the flush
                // every interval then waits only for what is still under way.
                if (error == 0 && !job.truncate && m_settings.durable &&
                    offset + size - m_writebackFrom >= WritebackBytes) {
                    NativeFile::startWriteback(m_handle, m_writebackFrom,
                                               offset + size - m_writebackFrom);
                    m_writebackFrom = offset + size;
                }
                lock.lock();
            }
            if (job.truncate) {
                m_written = m_base = m_flushStarted = m_flushed = job.position;
                m_writebackFrom = 0;
            } else {
                m_queuedBytes -= size;
                m_written += size;
                if (m_spare.size() < SpareBlocks) {
                    job.data.clear();
                    m_spare.push_back(std::move(job.data));
                }
            }
            if (error != 0)
                failLocked(error);
            // The write only reached the page cache; a flush now and then takes it to the disk
            // meanwhile, so that no large flush is left for the end. The last one is left to
            // the end when that has come.
            const bool lastWrite = m_finishing && m_queue.empty();
            if (m_error == 0 && m_settings.durable && !lastWrite &&
                m_written - m_flushStarted >= m_settings.flushInterval)
                flushLocked(lock);
            checkCaughtUpLocked();
            continue;
        }
        // Finishing, with every block written.
        if (m_settings.durable && m_error == 0)
            flushLocked(lock);
        // A stop() that came during the final flush drops the last job: what it would have
        // done (put the file in place) must not happen after a cancel.
        if (m_stopping)
            return;
        std::function<void(int)> last = std::move(m_last);
        const int firstError = m_error;
        lock.unlock();
        last(firstError);
        return;
    }
}

// Flushes what is written; called and returns locked, runs unlocked.
void Flusher::flushLocked(std::unique_lock<std::mutex> &lock)
{
    const std::int64_t end = m_written;
    m_flushStarted = end;
    lock.unlock();
    if (m_settings.hook)
        m_settings.hook("flush");
    const int error = NativeFile::flushData(m_handle);
    lock.lock();
    ++m_flushes;
    // Truncates run on this thread too: none came in between.
    if (error == 0)
        m_flushed = std::max(m_flushed, end);
    else
        failLocked(error);
}

void Flusher::failLocked(int error)
{
    if (m_error != 0)
        return;
    m_error = error;
    m_caughtUpWanted = false;
    if (m_settings.notify)
        m_settings.notify(Event::Failed);
}

// Half the bounds of isBehind(), so that a paused transfer does not resume for one block only.
void Flusher::checkCaughtUpLocked()
{
    if (!m_caughtUpWanted || m_error != 0)
        return;
    const bool memory = m_queuedBytes <= m_settings.maxQueuedBytes / 2;
    const bool disk = !m_settings.durable || m_handed - m_flushed <= m_settings.flushInterval;
    if (!memory || !disk)
        return;
    m_caughtUpWanted = false;
    if (m_settings.notify)
        m_settings.notify(Event::CaughtUp);
}
