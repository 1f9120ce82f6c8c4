#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

// What one download writes its body into, built by the download's caller and handed to
// Download::start(), which from then on owns it and keeps only the transfer: a file put in
// place whole (save/SaveSink), or memory (a page the notes pane shows). The transfer knows
// nothing of names, folders or disks; it only calls these, in this order: prepare(); append()
// and restart() while the body comes; then commit() and, later, committed(); or discard() at
// any point instead. Destroying a sink at any point discards it.
//
// A sink lives on the thread of the download that owns it. Its signals are raised from the event
// loop, never from inside the call that caused them.
class DownloadSink : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~DownloadSink() override = default;

    // Everything about the destination that can be refused before a request goes out. False,
    // with cause(), when refused: the download then fails with SaveError. Once per sink.
    virtual bool prepare() = 0;
    // Takes the next bytes of the body; returns at once. False, with cause(), when the sink can
    // take no more (it failed, or the body passed its bound). Only after prepare().
    virtual bool append(const char *data, qint64 size) = 0;
    // The body starts from its first byte again: what was appended before is dropped. False,
    // with cause(), when the sink has failed already.
    virtual bool restart() = 0;
    // Whether the sink lags too far behind: the transfer takes no more bytes while it is true,
    // and goes on at caughtUp().
    virtual bool isBehind() const { return false; }
    // Bytes appended since prepare() or the last restart().
    virtual qint64 size() const = 0;
    // The body is whole: keep it. serverTime is the final answer's Last-Modified (invalid when
    // none came), entityTag its ETag (empty when none came, see IsEntityTag()). committed()
    // follows later, once. Only after a successful prepare().
    virtual void commit(const QDateTime &serverTime, const QByteArray &entityTag) = 0;
    // Drops the body; nothing the sink kept before changes. Returns true when it came too late:
    // the body had been kept by commit() already (committed() is then not raised). Raises
    // nothing. Safe at any time, also twice.
    virtual bool discard() = 0;

    // After committed(false): whether the body itself was refused (a package whose signature
    // does not verify) rather than the disk or the folder failing. The download then fails with
    // CannotDownload, as for a file that cannot be had, instead of SaveError.
    virtual bool contentRefused() const { return false; }

    // Where the body went, for the download's savedFile(): an absolute path with '/'
    // separators, or empty for a sink that keeps it in memory.
    virtual QString target() const { return QString(); }
    // Why prepare(), append(), restart() or the commit failed, in a few words: "not a name to
    // save under", "No space left on device".
    virtual QString cause() const = 0;

signals:
    // The end of commit(): ok when the body was kept; otherwise nothing changed and cause() says
    // why.
    void committed(bool ok);
    // Once, when the sink failed on its own before commit() (a full disk): cause() says why, and
    // the transfer fails with it.
    void writeFailed();
    // After isBehind() returned true, once the sink can take bytes again.
    void caughtUp();
};
