#pragma once

#include "NativeFile.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The save's own thread: writes one file in the order its blocks were handed over, flushes it to
// the disk every so many bytes while it is being written, so that the writeback happens as the
// data arrives rather than all at the end, and at the very end runs the one job it is handed by
// finish().
//
// This is the one thread the program runs besides the UI thread: a write can block for as long
// as the disk's writeback throttles it, and a flush takes the disk's pace, not ours; neither may
// freeze the window. It only calls NativeFile on the handle it was given and the callbacks it
// was given; it touches no Qt object. All members but the destructor are called from the thread
// that created it (the owner).
//
// Positions are counted in the stream of bytes handed over since the start, across restarts:
// a restart at position P makes byte P the file's first byte.
class Flusher
{
public:
    // What the thread tells its owner, through the notify callback, from the thread.
    enum class Event
    {
        CaughtUp, // after isBehind() returned true, the save is back under half its bounds
        Failed,   // the first write, truncate or flush that failed; error() says which
    };

    struct Settings
    {
        bool durable = true;                    // flush in the background and at the end
        std::int64_t flushInterval = 0;         // a background flush each time this many bytes
        std::int64_t maxQueuedBytes = 0;        // isBehind() above this much waiting in memory
        std::function<void(Event)> notify;      // from the thread, at most once per event
        std::function<void(const char *)> hook; // for tests: before each write, truncate, flush
        // From the thread, in the file's order: each block once it is written, and each
        // emptying of the file; so that a digest of what the file holds is made as it is written.
        std::function<void(const char *data, std::int64_t size)> written;
        std::function<void()> emptied;
    };

    // Starts the thread. The handle must stay open until stop() has returned.
    Flusher(NativeFile::Handle handle, Settings settings);
    // stop().
    ~Flusher();
    Flusher(const Flusher &) = delete;
    Flusher &operator=(const Flusher &) = delete;

    // Queues block to be written after what was handed over before; returns at once, with an
    // empty buffer (of some capacity, when one written earlier can be used again) for the next
    // block. Dropped when the save has failed.
    std::vector<char> write(std::vector<char> block);
    // Drops the blocks not yet being written and queues an emptying of the file; position
    // (the stream position handed over so far) is then its first byte.
    void restart(std::int64_t position);
    // The last request: once every block is written, flushes the file (when durable), then
    // runs `last` on the thread (unless stop() came first), then the thread ends. `last`
    // receives the error number of the first failure on the thread, or 0.
    void finish(std::function<void(int error)> last);
    // Drops what is waiting, waits only for the write or flush (or the last job) in progress,
    // and ends the thread. Returns at once when it has ended already.
    void stop();

    // Whether more than maxQueuedBytes wait in memory, or (durable) more than two flush
    // intervals of the stream up to `handed` are not yet known to be on the disk, counted from
    // `base` (the position of the owner's last restart). False once the save has failed. When
    // true, Event::CaughtUp follows once both are back under half those bounds.
    bool isBehind(std::int64_t handed, std::int64_t base);

    // The stream position up to which the file is known to be on the disk.
    std::int64_t flushedTo() const;
    // Length of the file's start known to be flushed, and the flushes done; for tests and the
    // last job.
    std::int64_t flushedBytes() const;
    int flushCount() const;
    // The error number of the first write, truncate or flush that failed; 0 while none has.
    int error() const;

private:
    struct Job
    {
        std::vector<char> data;    // a block to write
        bool truncate = false;     // or: empty the file
        std::int64_t position = 0; // of a truncate
    };

    void run();
    void flushLocked(std::unique_lock<std::mutex> &lock);
    void failLocked(int error);
    void checkCaughtUpLocked();

    NativeFile::Handle m_handle;
    const Settings m_settings;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    // The save's thread's own: the file offset from which the disk was not yet asked to write.
    std::int64_t m_writebackFrom = 0;
    std::deque<Job> m_queue; // guarded by m_mutex, as everything below
    std::vector<std::vector<char>> m_spare;
    std::int64_t m_queuedBytes = 0;  // in m_queue and the write in progress
    std::int64_t m_handed = 0;       // stream position handed over
    std::int64_t m_written = 0;      // stream position written
    std::int64_t m_base = 0;         // stream position of the file's first byte
    std::int64_t m_flushStarted = 0; // end of the last flush started: a failed one is not retried
    std::int64_t m_flushed = 0;
    int m_flushes = 0;
    int m_error = 0;
    bool m_caughtUpWanted = false;
    bool m_finishing = false;
    bool m_stopping = false;
    std::function<void(int)> m_last;
    std::thread m_thread; // last: starts once the members above exist
};
