#pragma once

#include "NativeFile.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Flushes one file to the disk in the background while it is being written, so that the
// writeback happens as the data arrives rather than all at the end.
//
// This is the one thread the program runs besides the UI thread: a flush can take long (the
// disk's pace, not ours) and must not freeze the window. It only calls the platform's flush on
// the handle it was given, and at the very end the one job it is handed by finish(); it touches
// no Qt object. All members but the destructor are called from the thread that created it.
class Flusher
{
public:
    // Starts the thread. The handle must stay open until stop() has returned.
    explicit Flusher(NativeFile::Handle handle);
    // stop().
    ~Flusher();
    Flusher(const Flusher &) = delete;
    Flusher &operator=(const Flusher &) = delete;

    // Asks for the file's first `end` bytes to be flushed; returns at once. Requests made while
    // a flush runs are merged into one that follows it.
    void request(std::int64_t end);
    // The last request: flushes the first `end` bytes, then runs `last` on the thread (unless
    // stop() came first), then the thread ends. `last` receives the flush's error number.
    void finish(std::int64_t end, std::function<void(int error)> last);
    // Drops what is waiting, waits only for the flush (or the last job) in progress, and ends
    // the thread. Returns at once when it has ended already.
    void stop();
    // Forgets what was flushed: the file has been emptied to be written again.
    void restart();

    // Length of the file's start known to be flushed, and the flushes done; for tests and the
    // last job.
    std::int64_t flushedBytes() const;
    int flushCount() const;

private:
    void run();

    NativeFile::Handle m_handle;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::int64_t m_requested = 0; // guarded by m_mutex, as everything below
    std::int64_t m_attempted = 0; // end of the last flush started: a failed one is not retried
    std::int64_t m_flushed = 0;
    int m_flushes = 0;
    int m_error = 0;
    std::uint64_t m_epoch = 0; // counts restart()s, so that a flush from before one is forgotten
    bool m_finishing = false;
    bool m_stopping = false;
    std::function<void(int)> m_last;
    std::thread m_thread; // last: starts once the members above exist
};
