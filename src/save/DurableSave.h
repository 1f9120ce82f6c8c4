#pragma once

#include "NativeFile.h"
#include "signature/PackageSignature.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Flusher;
class PeDigest;

// A file written beside its target and put in place whole, on the disk before it is visible:
// after a power cut the target is either the earlier file or the whole new one.
//
// The data goes to a temporary in the target's folder (unnamed where the file system allows,
// else ".<name>.part-XXXXXX"). The owner's thread never writes it: append() copies the bytes
// into blocks of BlockBytes and hands each full block to the save's own thread (a Flusher),
// which writes them in order and pushes them to the disk every flushInterval() bytes, so that
// commit() has only the remainder to flush. commit() does that final flush and the rename on
// that thread too, and reports back with committed(). Everything else runs on, and returns at
// once to, the thread that owns the object; nothing here waits longer than for the one write
// or flush in progress.
//
// What the save's thread finds out reaches the owner as signals from its event loop: a failed
// write (writeFailed()), and that a save which was behind has caught up (caughtUp()). Memory
// stays bounded only if the caller takes no more bytes while isBehind() says so.
//
// We write this rather than use QSaveFile because QSaveFile flushes everything at commit, on
// the calling thread: the window froze for most of a second at the end of a large download.
class DurableSave : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 DefaultFlushInterval = 32 * 1024 * 1024;
    // Appends are gathered into blocks of this size before the save's thread gets them: curl
    // hands 16 KiB at a time, and a lock and a wake-up per piece would cost more than the copy.
    static constexpr qint64 BlockBytes = 256 * 1024;
    // How much may wait in memory, not yet written, before isBehind() says so.
    static constexpr qint64 MaxQueuedBytes = 8 * 1024 * 1024;

    explicit DurableSave(QObject *parent = nullptr);
    // discard() unless committed; raises nothing.
    ~DurableSave() override;

    // Creates the temporary for target (a file path; its folder must exist). False, with
    // errorString(), when it cannot be made. Only once per object.
    bool open(const QString &target);
    // Copies the bytes for the save's thread, which writes them after those appended before;
    // returns at once, whatever the disk's pace. A partial block waits for more bytes, for
    // restart() or for commit(). False, with errorString(), only when the save has failed
    // already: not open, or an earlier write on the save's thread failed (writeFailed()); the
    // bytes are then dropped. Only between open() and commit().
    bool append(const char *data, qint64 size);
    // Empties the temporary to write it again from its start, in order with the appends before
    // it: the file holds only what is appended after. Returns false only when the save has
    // failed already (or is not open, or committing); a failure of the emptying itself comes
    // as writeFailed(). Only before commit().
    bool restart();
    // Whether the save lags too far behind the appends: more than MaxQueuedBytes wait in memory
    // to be written, or (durable) more than twice flushInterval() of the appended bytes are not
    // yet known to be on the disk. A caller takes no more bytes while it is true: that is what
    // bounds the memory. When it has returned true, caughtUp() follows once the save is back
    // under half of both bounds. False when not open, once failed, and from commit() on.
    bool isBehind() const;
    // Flushes what is left and renames the temporary over the target on the save's thread,
    // after every appended byte is written; committed() follows later, on this object's thread,
    // once. Only after a successful open(); a save that failed already ends in
    // committed(false).
    void commit();
    // Drops what waits to be written and removes the temporary; the target stays as it was.
    // Waits at most for the one write or flush in progress, or for commit()'s last step (the
    // signature check and the rename), and closes the temporary, which frees its blocks, on
    // this thread. Returns true when it came too late: a commit() had
    // already put the file in place (committed() is then not raised). Raises nothing. Safe to
    // call at any time, also twice.
    bool discard();

    // Bytes appended since open() or the last restart(), written or not.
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
    // The server's entity tag for the file, kept with it (KeptEntityTag) when it also takes a
    // time from setFileTime(): the tag is only good for the size and time it was kept with.
    // Empty, the default, keeps none. Set before commit(). Where the file system cannot keep
    // it, the save goes on without.
    void setEntityTag(const QByteArray &tag);

    // Whether the file must be on the disk before it is put in place (the default). A file that
    // is read once and deleted at once need not be: without it nothing is flushed, and commit()
    // only waits for the writes before the rename (still atomic). Set before open().
    void setDurable(bool durable) { m_durable = durable; }

    // Checks the file's Authenticode signature against `check` before it is put in place: the
    // save's thread computes the digest as it writes the file and verifies the signature after
    // the last flush (VerifyPackageSignature). A refused file is never put in place: the commit
    // ends in committed(false), the temporary is removed, the target stays as it was,
    // errorString() is the verdict's cause and signatureRefused() is true. Set before open().
    void setSignatureCheck(const SignatureCheck &check);
    // Decides, on the save's thread, whether a file that the signature check did not refuse is
    // put in place: it is handed the verdict and a function that renames the file over the
    // target (returning 0 or the system's error number), calls that at most once, and returns
    // the cause of a refusal, empty when it let the file go. A refusal ends like a refused
    // signature: the temporary is removed, signatureRefused() is true, errorString() and the
    // verdict's cause are the rule's. It may block for the file system (not for long: discard()
    // waits for it). Set before open(), beside setSignatureCheck().
    using PlacingRule =
        std::function<QString(const SignatureVerdict &verdict, const std::function<int()> &rename)>;
    void setPlacingRule(PlacingRule rule);
    // After committed(): what the signature check found; a Refused verdict without a cause when
    // no check ran (none was set, or the save failed before it).
    SignatureVerdict signatureVerdict() const { return m_verdict; }
    bool signatureRefused() const { return m_signatureRefused; }

    // A background flush follows each time this many more bytes were written. Set before
    // open().
    void setFlushInterval(qint64 bytes) { m_flushInterval = bytes; }
    // For tests: runs on the save's thread before each "write", "truncate" and "flush" it
    // makes, with that word; it may block, as a slow disk would (let it go before discarding).
    // Set before open().
    void setThreadHook(std::function<void(const char *operation)> hook)
    {
        m_hook = std::move(hook);
    }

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
    // Once, from the event loop, when a write, an emptying or a flush on the save's thread
    // failed (a full disk) before commit(): errorString() says why, append() and restart()
    // return false from then on, and commit() ends in committed(false). Not raised after
    // commit() (committed(false) says it then) nor after discard().
    void writeFailed();
    // From the event loop, once the save is back under half its bounds after isBehind() had
    // returned true (once, however often it was asked meanwhile): the caller may take bytes
    // again. Never raised unless isBehind() returned true; not after a failure (writeFailed()
    // comes instead), commit() or discard().
    void caughtUp();

private:
    enum class State
    {
        Closed,
        Open,
        Committing,
        Done
    };

    void handOver() const;
    void onThreadEvent(int event);
    bool failed();
    void place(int flushError);
    void digestAgainIfNamed();
    void finishCommit(int error);
    void setError(int error);

    State m_state = State::Closed;
    QString m_error;
    NativeFile::Path m_folder;
    NativeFile::Path m_name;
    NativeFile::Temporary m_temporary;
    std::unique_ptr<Flusher> m_flusher;
    std::function<void(const char *)> m_hook;
    qint64 m_flushInterval = DefaultFlushInterval;
    // Positions in the stream of all bytes appended, across restarts: its end, and its byte
    // that starts the file (the last restart's).
    qint64 m_appended = 0;
    qint64 m_base = 0;
    qint64 m_size = 0;
    // The block being filled: handed over when full, at restart(), commit(), and when the save
    // is behind (a transfer that waits would leave it waiting forever). Mutable for isBehind().
    mutable std::vector<char> m_block;
    bool m_failureReported = false;
    // Written by the flusher's last job, read after it has ended.
    qint64 m_flushedBeforePlacing = -1;
    bool m_placed = false;
    bool m_durable = true;
    // The time to set, valid when m_hasFileTime; written before commit(), read by its job.
    qint64 m_fileTimeMs = 0;
    bool m_hasFileTime = false;
    QByteArray m_entityTag;
    // What is kept with the file (EntityTagRecord()); made by commit(), read by its job.
    std::string m_entityTagRecord;
    bool m_fileTimeSet = false;
    // The signature check: set before open(); the digest and the verdict are the save's
    // thread's until its last job has posted its result.
    bool m_checkSignature = false;
    SignatureCheck m_check;
    PlacingRule m_placingRule;
    std::unique_ptr<PeDigest> m_digest;
    SignatureVerdict m_verdict;
    bool m_signatureRefused = false;
};
