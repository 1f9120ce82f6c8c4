#include "DurableSave.h"

#include "Flusher.h"
#include "KeptEntityTag.h"
#include "NativePath.h"
#include "signature/PeDigest.h"
#include "signature/SignedContent.h"

#include <QFileInfo>

namespace {

// The error number the last job gives a file whose signature was refused: no errno is negative.
constexpr int SignatureRefused = -1;

} // namespace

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
    Flusher::Settings settings;
    settings.durable = m_durable;
    settings.flushInterval = m_flushInterval;
    settings.maxQueuedBytes = MaxQueuedBytes;
    settings.hook = m_hook;
    // From the save's thread: posted to this object's thread, where the event loop takes it.
    // The events still posted when this object goes are dropped with it; the thread has ended
    // by then (the destructor joins it first).
    settings.notify = [this](Flusher::Event event) {
        QMetaObject::invokeMethod(
            this, [this, event] { onThreadEvent(int(event)); }, Qt::QueuedConnection);
    };
    if (m_checkSignature) {
        // The digest is fed from the save's thread as the blocks reach the file, so that the
        // check covers exactly what is put in place and never reads the file again.
        // SHA-256 alone while the file is written: a signature that names a stronger digest
        // has the file read again for it at the end (place()).
        m_digest = std::make_unique<PeDigest>(PeDigest::Algorithms{QCryptographicHash::Sha256});
        PeDigest *digest = m_digest.get();
        settings.written = [digest](const char *data, std::int64_t size) {
            digest->add(data, size);
        };
        settings.emptied = [digest] { digest->reset(); };
    }
    m_flusher = std::make_unique<Flusher>(m_temporary.handle, std::move(settings));
    m_block.reserve(BlockBytes);
    m_state = State::Open;
    return true;
}

bool DurableSave::append(const char *data, qint64 size)
{
    if (m_state != State::Open || failed())
        return false;
    m_appended += size;
    m_size += size;
    while (size > 0) {
        const qint64 room = BlockBytes - qint64(m_block.size());
        const qint64 part = qMin(room, size);
        m_block.insert(m_block.end(), data, data + part);
        data += part;
        size -= part;
        if (qint64(m_block.size()) >= BlockBytes)
            handOver();
    }
    return true;
}

// Gives the block being filled to the save's thread, and takes a buffer for the next one.
void DurableSave::handOver() const
{
    if (m_block.empty() || !m_flusher)
        return;
    m_block = m_flusher->write(std::move(m_block));
    m_block.reserve(BlockBytes);
}

bool DurableSave::restart()
{
    if (m_state != State::Open || failed())
        return false;
    // The bytes not yet handed over are simply dropped; those handed over are dropped by the
    // save's thread, or emptied away when already written.
    m_block.clear();
    m_base = m_appended;
    m_size = 0;
    m_flusher->restart(m_base);
    return true;
}

bool DurableSave::isBehind() const
{
    if (m_state != State::Open || !m_flusher->isBehind(m_appended, m_base))
        return false;
    // The caller now waits for caughtUp(): what waits here must reach the thread, or the bytes
    // it holds could keep the save behind for good.
    handOver();
    return true;
}

// The error of the save's thread, when it has one, taken on as this object's own.
bool DurableSave::failed()
{
    if (!m_flusher)
        return false;
    const int error = m_flusher->error();
    if (error != 0 && m_error.isEmpty())
        setError(error);
    return error != 0;
}

void DurableSave::onThreadEvent(int event)
{
    // After commit() the result comes with committed(); after discard() nothing does.
    if (m_state != State::Open)
        return;
    if (event == int(Flusher::Event::Failed)) {
        if (m_failureReported || !failed())
            return;
        m_failureReported = true;
        emit writeFailed();
        return;
    }
    if (!failed())
        emit caughtUp();
}

void DurableSave::setSignatureCheck(const SignatureCheck &check)
{
    if (m_state != State::Closed)
        return;
    m_checkSignature = true;
    m_check = check;
}

void DurableSave::setPlacingRule(PlacingRule rule)
{
    if (m_state != State::Closed)
        return;
    m_placingRule = std::move(rule);
}

void DurableSave::setFileTime(const QDateTime &time)
{
    if (m_state == State::Committing || m_state == State::Done)
        return;
    m_hasFileTime = time.isValid();
    m_fileTimeMs = m_hasFileTime ? time.toMSecsSinceEpoch() : 0;
}

void DurableSave::setEntityTag(const QByteArray &tag)
{
    if (m_state == State::Committing || m_state == State::Done)
        return;
    m_entityTag = tag;
}

void DurableSave::commit()
{
    if (m_state != State::Open)
        return;
    m_state = State::Committing;
    m_entityTagRecord = m_hasFileTime && !m_entityTag.isEmpty()
                            ? EntityTagRecord(m_entityTag, m_size, m_fileTimeMs)
                            : std::string();
    handOver();
    // A save that failed before ends the same way: the last job sees the error and posts it.
    m_flusher->finish([this](int error) { place(error); });
}

// On the save's thread, as its last job, after every write: it touches no Qt object but posts
// the result to this object's thread. `this` outlives the job: discard() and the destructor
// stop (join) the thread first.
// On the save's thread, after the last write: when the signature names a digest the writing did
// not compute (SHA-384, SHA-512), the temporary is read once more for it. Makers sign with
// SHA-256, so a download is hashed once.
void DurableSave::digestAgainIfNamed()
{
    if (!m_digest->hasCertificateTable())
        return;
    const SignedContent content = ReadSignedContent(m_digest->certificateTable());
    if (!content.read() || !m_digest->digest(content.algorithm).isEmpty())
        return;
    auto again = std::make_unique<PeDigest>(PeDigest::Algorithms{content.algorithm});
    std::vector<char> buffer(BlockBytes);
    std::int64_t offset = 0;
    for (;;) {
        std::int64_t read = 0;
        if (NativeFile::readAt(m_temporary.handle, offset, buffer.data(),
                               std::int64_t(buffer.size()), &read) != 0)
            return; // the check then finds no matching digest, and refuses
        if (read == 0)
            break;
        again->add(buffer.data(), read);
        offset += read;
    }
    again->finish();
    m_digest = std::move(again);
}

void DurableSave::place(int flushError)
{
    int error = flushError;
    // Trust is decided here, after the last byte is on the disk and before anything can run
    // it from its place: a refused package never replaces the earlier one.
    if (error == 0 && m_digest) {
        m_digest->finish();
        digestAgainIfNamed();
        // Windows' check reads the file itself, through the temporary's handle: it is open
        // without sharing.
        PackageFile onDisk;
#ifdef Q_OS_WIN
        onDisk.path = QString::fromStdWString(m_temporary.path);
        onDisk.handle = m_temporary.handle;
#endif
        m_verdict = VerifyPackageSignature(*m_digest, m_check, onDisk);
        if (m_verdict.kind == SignatureVerdict::Kind::Refused)
            error = SignatureRefused;
    }
    if (error == 0) {
        m_flushedBeforePlacing = m_flusher->flushedBytes();
        // On the temporary's own handle, after its last write and before the rename, which
        // keeps it: reopening the placed file instead fails when the earlier one was read-only.
        // The tag first: on Windows writing it changes the file's time.
        if (!m_entityTagRecord.empty())
            NativeFile::setAttribute(m_temporary, EntityTagAttribute, m_entityTagRecord);
        if (m_hasFileTime)
            m_fileTimeSet = NativeFile::setModificationTime(m_temporary.handle, m_fileTimeMs) == 0;
        int renameError = 0;
        const auto rename = [&] {
            renameError = NativeFile::place(&m_temporary, m_folder, m_name);
            return renameError;
        };
        const QString refusal = m_placingRule ? m_placingRule(m_verdict, rename) : QString();
        if (!m_placingRule)
            rename();
        error = renameError;
        if (!refusal.isEmpty()) {
            m_verdict.kind = SignatureVerdict::Kind::Refused;
            m_verdict.cause = refusal;
            error = SignatureRefused;
        }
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
    if (error == SignatureRefused) {
        m_signatureRefused = true;
        m_error = m_verdict.cause;
    } else if (error != 0) {
        setError(error);
    }
    emit committed(error == 0);
}

bool DurableSave::discard()
{
    if (m_flusher)
        m_flusher->stop();
    m_block.clear();
    NativeFile::discard(&m_temporary);
    m_state = State::Done;
    return m_placed;
}

qint64 DurableSave::unflushedBytes() const
{
    if (!m_durable || !m_flusher)
        return 0;
    return qMax<qint64>(0, m_appended - qMax(m_base, m_flusher->flushedTo()));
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
