#include "MemorySink.h"

#include <QMetaObject>

MemorySink::MemorySink(qint64 maxBytes, QObject *parent)
    : DownloadSink(parent), m_maxBytes(maxBytes)
{}

bool MemorySink::prepare()
{
    return true;
}

bool MemorySink::append(const char *data, qint64 size)
{
    // A body that passed the bound once is refused for good, as a failed file is.
    if (m_discarded || !m_cause.isEmpty())
        return false;
    // The bound is checked before the bytes are copied: a hostile server never makes the
    // program hold more than maxBytes of one page.
    if (size > m_maxBytes - m_body.size()) {
        m_cause = QStringLiteral("more than %1 bytes").arg(m_maxBytes);
        return false;
    }
    m_body.append(data, static_cast<qsizetype>(size));
    return true;
}

bool MemorySink::restart()
{
    if (m_discarded || !m_cause.isEmpty())
        return false;
    m_body.clear();
    return true;
}

void MemorySink::commit(const QDateTime &, const QByteArray &)
{
    m_kept = true;
    // The contract of every sink: committed() comes after commit() has returned, so that the
    // download has recorded its state before it hears the end.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_discarded)
                emit committed(true);
        },
        Qt::QueuedConnection);
}

bool MemorySink::discard()
{
    const bool tooLate = m_kept;
    m_discarded = true;
    if (!tooLate)
        m_body.clear();
    return tooLate;
}
