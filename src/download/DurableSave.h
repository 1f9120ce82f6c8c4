#pragma once

#include "NativeFile.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>

class Flusher;

// A file written beside its target and put in place whole, on the disk before it is visible:
// after a power cut the target is either the earlier file or the whole new one.
//
// The data goes to a temporary in the target's folder (unnamed where the file system allows,
// else ".<name>.part-XXXXXX"); a Flusher pushes it to the disk in the background every
// flushInterval() bytes, so that commit() has only the remainder to flush. commit() does that
// final flush and the rename on the flusher's thread, never on the caller's, and reports back
// with committed(). Everything else runs on, and returns at once to, the thread that owns the
// object; nothing here waits longer than for the one flush in progress.
//
// We write this rather than use QSaveFile because QSaveFile flushes everything at commit, on
// the calling thread: the window froze for most of a second at the end of a large download.
class DurableSave : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 DefaultFlushInterval = 32 * 1024 * 1024;

    explicit DurableSave(QObject *parent = nullptr);
    // discard() unless committed; raises nothing.
    ~DurableSave() override;

    // Creates the temporary for target (a file path; its folder must exist). False, with
    // errorString(), when it cannot be made. Only once per object.
    bool open(const QString &target);
    // Appends to the temporary. False, with errorString(), on a write error (disk full).
    bool append(const char *data, qint64 size);
    // Empties the temporary to write it again from its start; only before commit().
    bool restart();
    // Flushes what is left and renames the temporary over the target on the flusher's thread;
    // committed() follows later, on this object's thread, once. Only after a successful open().
    void commit();
    // Removes the temporary; the target stays as it was. Waits at most for the flush in
    // progress. Returns true when it came too late: a commit() had already put the file in
    // place (committed() is then not raised). Safe to call at any time, also twice.
    bool discard();

    // Bytes appended since open() or the last restart().
    qint64 size() const { return m_size; }
    // Of those, the bytes not yet known to be on the disk; 0 when the save is not durable.
    qint64 unflushedBytes() const;
    QString errorString() const { return m_error; }

    // The modification time the file gets before it is put in place (through the temporary's
    // own handle, so that a read-only earlier file at the target does not matter); an invalid
    // time, the default, leaves it at the time of writing. Set before commit(). Failing to set
    // it does not fail the save: fileTimeSet() then says false.
    void setFileTime(const QDateTime &time);
    bool fileTimeSet() const { return m_fileTimeSet; }

    // Whether the file must be on the disk before it is put in place (the default). A file that
    // is read once and deleted at once need not be: without it nothing is flushed, and commit()
    // renames at once on this thread (still atomically). Set before open().
    void setDurable(bool durable) { m_durable = durable; }

    // A background flush follows each time this many more bytes were appended. Set before
    // open().
    void setFlushInterval(qint64 bytes) { m_flushInterval = bytes; }

    // What the flusher has done: the length of the file's start flushed, and flushes made
    // (background and final). After committed(true), flushedBeforePlacing() is the length that
    // had been flushed when the rename was made: the whole file. For tests.
    qint64 flushedBytes() const;
    int flushCount() const;
    qint64 flushedBeforePlacing() const { return m_flushedBeforePlacing; }

signals:
    // The end of commit(): ok when the whole file is on the disk and in place of the target;
    // otherwise the temporary is gone and the target untouched (errorString() says why).
    void committed(bool ok);

private:
    enum class State
    {
        Closed,
        Open,
        Committing,
        Done
    };

    void place(int flushError);
    void finishCommit(int error);
    void setError(int error);

    State m_state = State::Closed;
    QString m_error;
    NativeFile::Path m_folder;
    NativeFile::Path m_name;
    NativeFile::Temporary m_temporary;
    std::unique_ptr<Flusher> m_flusher;
    qint64 m_flushInterval = DefaultFlushInterval;
    qint64 m_size = 0;
    qint64 m_requested = 0;
    // Written by the flusher's last job, read after it has ended.
    qint64 m_flushedBeforePlacing = -1;
    bool m_placed = false;
    bool m_durable = true;
    // The time to set, valid when m_hasFileTime; written before commit(), read by its job.
    qint64 m_fileTimeMs = 0;
    bool m_hasFileTime = false;
    bool m_fileTimeSet = false;
};
