#pragma once

#include "DurableSave.h"
#include "transfer/DownloadSink.h"

#include <QDateTime>
#include <QObject>
#include <QString>

// The file one download writes into (a DownloadSink), made by the caller from a
// folder and a name and handed to Download::start(), which keeps only the transfer. It owns what
// the transfer need not know of the disk: which names may be saved, the leftovers of earlier
// runs, whether the earlier file can be replaced, the temporary file (DurableSave), the file's
// time, and putting it in place.
//
// What it adds to DurableSave is the judgement before anything is fetched (prepare()), the
// target's name and whether the file takes the server's time; writing, restarting, the pace,
// committing and discarding are DurableSave's, which these calls reach unchanged. The two stay
// apart because they change for different reasons: DurableSave is how a file is put in place
// whole, from a path, on its own thread, and knows nothing of downloads or of the names the
// program refuses; whatever must run between the last write and the rename belongs to its
// commit, not here.
//
// One sink serves one download, in this order: prepare(); append() and restart() while the body
// comes; then commit() and committed(), or discard(). Destroying it at any point discards it.
// It runs on the thread that owns it, and its file is written on the save's own thread; nothing
// here waits longer than for the one write or flush in progress.
class SaveSink : public DownloadSink
{
    Q_OBJECT

public:
    // The file fileName in folder (a trailing separator is optional), whatever the address or
    // the server says. Nothing is checked or touched before prepare().
    SaveSink(const QString &folder, const QString &fileName, QObject *parent = nullptr);
    // discard() unless committed; raises nothing.
    ~SaveSink() override;

    // Whether the finished file is flushed to the disk before it is put in place (the default);
    // see DurableSave::setDurable(). Set before prepare().
    void setDurable(bool durable) { m_save.setDurable(durable); }
    // Checks the package's signature before it is put in place; see
    // DurableSave::setSignatureCheck(). A refused package fails the commit with the verdict's
    // cause, and contentRefused() says so. Set before prepare().
    void setSignatureCheck(const SignatureCheck &check) { m_save.setSignatureCheck(check); }
    // Decides around the rename whether a package the check did not refuse is put in place;
    // see DurableSave::setPlacingRule(). Set before prepare().
    void setPlacingRule(DurableSave::PlacingRule rule) { m_save.setPlacingRule(std::move(rule)); }
    // After committed(): what the check found (see DurableSave::signatureVerdict()).
    SignatureVerdict signatureVerdict() const { return m_save.signatureVerdict(); }
    bool contentRefused() const override { return m_save.signatureRefused(); }
    // Whether the file takes the server's time given to commit() as its own (off unless set).
    // Set before commit().
    void setKeepServerTime(bool keep) { m_keepServerTime = keep; }

    // Everything about the file that can be refused before anything is fetched, in this order:
    // no folder, a name IsSafeSaveName() refuses, the running program itself as the target
    // (whatever it is called); then the temporaries an earlier run left of this name are
    // removed, a target that cannot be replaced (ReplaceCheck) is refused, and the temporary is
    // made beside the target, which finds a missing or read-only folder. False, with cause(),
    // when refused; the folder then holds what it held, less those leftovers. Once per sink.
    bool prepare() override;

    // Copies the bytes for the save's own thread, which writes them in order; returns at once
    // (the calling thread never writes the file). False, with cause(), only when the save has
    // failed already (see writeFailed()). Only after prepare().
    bool append(const char *data, qint64 size) override;
    // Empties the temporary for a body that starts from its first byte again, in order with the
    // appends before: the file holds only what is appended after. False, with cause(), only
    // when the save has failed already; a failure of the emptying comes as writeFailed().
    bool restart() override;
    // Whether the save lags too far behind: a transfer takes no more bytes while it is true,
    // and goes on at caughtUp(). See DurableSave::isBehind() for the bounds.
    bool isBehind() const override { return m_save.isBehind(); }
    // Bytes appended since prepare() or the last restart().
    qint64 size() const override { return m_save.size(); }
    // Of those, the bytes not yet known to be on the disk (0 when not durable).
    qint64 unflushedBytes() const { return m_save.unflushedBytes(); }

    // Puts the file in place once every appended byte is written: the writes, the last flush
    // and the rename run off this thread, and committed() follows later, once. serverTime is the
    // final answer's Last-Modified; with setKeepServerTime() and a valid time, the file takes it
    // through the temporary's own handle before the rename, so that a read-only earlier file is no
    // obstacle, and keeps entityTag with it (KeptEntityTag) for the next download to ask by.
    // Only after a successful prepare().
    void commit(const QDateTime &serverTime, const QByteArray &entityTag) override;
    // Drops what waits to be written and removes the temporary; the earlier file stays as it
    // was. Waits at most for the one write or flush in progress. Returns true when it came too
    // late: the file had already been put in place by commit() (committed() is then not
    // raised). Raises nothing. Safe at any time, also twice.
    bool discard() override { return m_save.discard(); }

    // The absolute path of the file, with '/' separators; empty until prepare() has accepted
    // the name.
    QString target() const override { return m_target; }
    // Why prepare(), append(), restart() or the commit failed, in a few words from the program
    // or the system: "not a name to save under", "No space left on device".
    QString cause() const override;

    // committed(), writeFailed() and caughtUp() as DownloadSink says; writeFailed() and
    // caughtUp() are DurableSave::writeFailed() and DurableSave::caughtUp().

private:
    bool refuse(const QString &cause);

    QString m_folder;
    QString m_fileName;
    QString m_target;
    QString m_refusal; // of prepare(), before the temporary was tried
    bool m_keepServerTime = false;
    bool m_prepared = false;
    DurableSave m_save;
};
