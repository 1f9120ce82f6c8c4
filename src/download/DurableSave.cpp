#include "DurableSave.h"

#include "Flusher.h"
#include "NativePath.h"

#include <QFileInfo>

DurableSave::DurableSave(QObject *parent) : QObject(parent) {}

DurableSave::~DurableSave()
{
    discard();
}

bool DurableSave::open(const QString &target)
{
    if (m_state != State::Closed)
        return false;
    const QFileInfo info(target);
    m_folder = NativeFile::pathOf(info.absolutePath());
    m_name = NativeFile::pathOf(info.fileName());
    if (const int error = NativeFile::openTemporary(m_folder, m_name, &m_temporary)) {
        setError(error);
        m_state = State::Done;
        return false;
    }
    m_flusher = std::make_unique<Flusher>(m_temporary.handle);
    m_state = State::Open;
    return true;
}

bool DurableSave::append(const char *data, qint64 size)
{
    if (m_state != State::Open)
        return false;
    if (const int error = NativeFile::writeAll(m_temporary.handle, data, size)) {
        setError(error);
        return false;
    }
    m_size += size;
    // The write only reached the page cache; the flusher takes it to the disk meanwhile, so
    // that no large flush is left for the end.
    if (m_durable && m_size - m_requested >= m_flushInterval) {
        m_requested = m_size;
        m_flusher->request(m_size);
    }
    return true;
}

bool DurableSave::restart()
{
    if (m_state != State::Open)
        return false;
    if (const int error = NativeFile::truncateToZero(m_temporary.handle)) {
        setError(error);
        return false;
    }
    m_flusher->restart();
    m_size = 0;
    m_requested = 0;
    return true;
}

void DurableSave::setFileTime(const QDateTime &time)
{
    if (m_state == State::Committing || m_state == State::Done)
        return;
    m_hasFileTime = time.isValid();
    m_fileTimeMs = m_hasFileTime ? time.toMSecsSinceEpoch() : 0;
}

void DurableSave::commit()
{
    if (m_state != State::Open)
        return;
    m_state = State::Committing;
    if (!m_durable) {
        // No flush to wait for: a rename alone does not hold up this thread.
        place(0);
        return;
    }
    m_flusher->finish(m_size, [this](int flushError) { place(flushError); });
}

// On the flusher's thread, as its last job (on this object's thread when the save is not
// durable): it touches no Qt object but posts the result to this object's thread. `this`
// outlives the job: discard() and the destructor stop (join) the flusher first.
void DurableSave::place(int flushError)
{
    int error = flushError;
    if (error == 0) {
        m_flushedBeforePlacing = m_flusher->flushedBytes();
        // On the temporary's own handle, after its last write and before the rename, which
        // keeps it: reopening the placed file instead fails when the earlier one was read-only.
        if (m_hasFileTime)
            m_fileTimeSet = NativeFile::setModificationTime(m_temporary.handle, m_fileTimeMs) == 0;
        error = NativeFile::place(&m_temporary, m_folder, m_name);
    }
    if (error == 0) {
        m_placed = true;
        // The rename is an entry of the folder: without this a power cut could bring back the
        // earlier file (or none) although completion was reported. An error here is not one of
        // the file: its data are on the disk and in place.
        if (m_durable)
            NativeFile::flushFolder(m_folder);
    }
    QMetaObject::invokeMethod(
        this, [this, error] { finishCommit(error); }, Qt::QueuedConnection);
}

void DurableSave::finishCommit(int error)
{
    if (m_state != State::Committing)
        return;
    m_flusher->stop();
    NativeFile::discard(&m_temporary);
    m_state = State::Done;
    if (error != 0)
        setError(error);
    emit committed(error == 0);
}

bool DurableSave::discard()
{
    if (m_flusher)
        m_flusher->stop();
    NativeFile::discard(&m_temporary);
    m_state = State::Done;
    return m_placed;
}

qint64 DurableSave::unflushedBytes() const
{
    return m_durable && m_flusher ? qMax<qint64>(0, m_size - m_flusher->flushedBytes()) : 0;
}

qint64 DurableSave::flushedBytes() const
{
    return m_flusher ? m_flusher->flushedBytes() : 0;
}

int DurableSave::flushCount() const
{
    return m_flusher ? m_flusher->flushCount() : 0;
}

void DurableSave::setError(int error)
{
    m_error = qt_error_string(error);
}
