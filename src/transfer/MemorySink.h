#pragma once

#include "DownloadSink.h"

#include <QByteArray>
#include <QString>

// A body kept in memory (a DownloadSink), for what the program shows rather than saves: a page
// the notes pane follows. It takes at most maxBytes; an append past that is refused and nothing
// past the bound is kept. The body is read with body() once committed(true) has been raised;
// the download that owns the sink deletes it later, from the event loop.
class MemorySink : public DownloadSink
{
    Q_OBJECT

public:
    explicit MemorySink(qint64 maxBytes, QObject *parent = nullptr);

    // Nothing to refuse up front: always true.
    bool prepare() override;
    // False, with cause(), once the body would pass the bound; what was taken before stays.
    bool append(const char *data, qint64 size) override;
    bool restart() override;
    qint64 size() const override { return m_body.size(); }
    // Keeps the body; committed(true) follows from the event loop unless discard() comes first.
    void commit(const QDateTime &serverTime, const QByteArray &entityTag) override;
    bool discard() override;
    QString cause() const override { return m_cause; }

    // The whole body, once committed; empty before and after discard().
    QByteArray body() const { return m_kept ? m_body : QByteArray(); }

private:
    qint64 m_maxBytes;
    QByteArray m_body;
    QString m_cause;
    bool m_kept = false;
    bool m_discarded = false;
};
