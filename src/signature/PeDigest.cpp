/*
 * Computes a PE file's Authenticode digests from bytes fed in pieces, and keeps its certificate
 * table. add() buffers the first bytes until parseHeaders() finds the checksum, the security
 * directory entry and the table. From then on, consume() sorts each byte by its file offset:
 * hashed, skipped, or kept as the table. finish() closes every hash, after which digest() answers.
 * The first refusal's cause is kept and stops add() and finish(); refuseAsNoProgram() also marks a
 * file that is no program, and reset() returns everything to the start state.
 */
#include "PeDigest.h"

#include "Sha2.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Where the PE format keeps what the digest leaves out, from the start of the optional header.
constexpr qint64 DosHeaderBytes = 64;
// The 32-bit value at this offset of the DOS header is the file offset of the "PE\0\0" signature.
constexpr qint64 PeOffsetAt = 0x3c;    // e_lfanew
constexpr qint64 CoffHeaderBytes = 24; // "PE\0\0" and the file header
constexpr qint64 OptionalSizeAt = 20;  // SizeOfOptionalHeader, from the signature
constexpr qint64 ChecksumAt = 64;      // the same in PE32 and PE32+
constexpr quint16 Pe32Magic = 0x10b;
constexpr quint16 Pe32PlusMagic = 0x20b;
// Each data directory entry is 8 bytes, an offset then a size; for the security entry the offset
// is a file offset.
constexpr qint64 SecurityEntry = 4; // IMAGE_DIRECTORY_ENTRY_SECURITY

// No bounds check: callers read only after making sure at + 4 bytes (or at + 2 for readLe16) are
// buffered.
quint32 readLe32(const QByteArray &bytes, qint64 at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 readLe16(const QByteArray &bytes, qint64 at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

} // namespace

// One Sha2 context and one result per kept algorithm, all at the same index; digest() finds a
// result through the algorithm's index.
struct PeDigest::Hashes
{
    QList<QCryptographicHash::Algorithm> algorithms;
    std::vector<std::unique_ptr<Sha2>> contexts;
    std::vector<QByteArray> results;

    void start()
    {
        contexts.clear();
        // Sized ahead so that finish() can store each result at its context's index.
        results.assign(size_t(algorithms.size()), QByteArray());
        for (QCryptographicHash::Algorithm algorithm : std::as_const(algorithms))
            contexts.push_back(std::make_unique<Sha2>(algorithm));
    }
};

PeDigest::PeDigest(const Algorithms &algorithms) : m_hashes(std::make_unique<Hashes>())
{
    // Only strong algorithms are kept, each once and in the order given: {A, B, A} keeps A then B
    // when both are strong.
    for (QCryptographicHash::Algorithm algorithm : algorithms) {
        if (strongAlgorithms().contains(algorithm) && !m_hashes->algorithms.contains(algorithm))
            m_hashes->algorithms.append(algorithm);
    }
    reset();
}

PeDigest::~PeDigest() = default;

void PeDigest::reset()
{
    m_hashes->start();
    m_headers.clear();
    m_headersRead = false;
    m_checksumAt = 0;
    m_directoryAt = -1;
    m_tableAt = -1;
    m_tableSize = 0;
    m_table.clear();
    m_position = 0;
    m_taken = 0;
    m_finished = false;
    m_notAProgram = false;
    m_cause.clear();
}

void PeDigest::refuse(const QString &cause)
{
    // Only the first cause is kept; the buffers are freed because nothing more will be read.
    if (m_cause.isEmpty())
        m_cause = cause;
    m_headers.clear();
    m_table.clear();
}

void PeDigest::refuseAsNoProgram(const QString &cause)
{
    // A refusal only marks the file as no program when it is the first one, so an earlier cause
    // keeps the file counted as a program.
    if (m_cause.isEmpty())
        m_notAProgram = true;
    refuse(cause);
}

bool PeDigest::add(const char *data, qint64 size)
{
    // Nothing is counted after a refusal, after finish(), or for an empty piece; the result still
    // reports whether the file was refused.
    if (refused() || m_finished || size <= 0)
        return !refused();
    m_taken += size;
    if (!m_headersRead) {
        // The ranges the digest skips are known only once the headers are whole; until then
        // the bytes wait here, at most MaxHeaderBytes of them.
        const qint64 take = std::min(size, MaxHeaderBytes - qint64(m_headers.size()));
        m_headers.append(data, qsizetype(take));
        data += take;
        size -= take;
        // When this asks for more bytes, the whole piece has been taken: with MaxHeaderBytes
        // buffered the header checks below always reach a verdict.
        if (!parseHeaders())
            return !refused();
        const QByteArray headers = std::exchange(m_headers, QByteArray());
        // The buffered bytes start at offset 0, where m_position still is, so they are split just
        // like later bytes.
        consume(headers.constData(), headers.size());
    }
    if (size > 0 && !refused())
        consume(data, size);
    return !refused();
}

// Reads the headers from m_headers once enough of them are there. True when they are read;
// false when more bytes are needed or the file is refused.
bool PeDigest::parseHeaders()
{
    const qint64 have = m_headers.size();
    // Two bytes are enough to turn away a file that does not start with "MZ".
    if (have >= 2 && !m_headers.startsWith("MZ")) {
        refuseAsNoProgram(QStringLiteral("not a Windows program"));
        return false;
    }
    if (have < DosHeaderBytes)
        return false;
    const qint64 peAt = readLe32(m_headers, PeOffsetAt);
    const qint64 optionalAt = peAt + CoffHeaderBytes;
    // The largest optional header start that still leaves room for the PE32+ security entry.
    constexpr qint64 largestEntryEnd = 112 + 8 * (SecurityEntry + 1);
    // Example: a signature at 0x80 gives an optional header at 152, which needs 152 + 152 = 304
    // buffered bytes.
    if (optionalAt + largestEntryEnd > MaxHeaderBytes) {
        refuseAsNoProgram(QStringLiteral("the program's headers are not near its start"));
        return false;
    }
    if (have < optionalAt + 2)
        return false;
    if (m_headers.mid(qsizetype(peAt), 4) != QByteArrayView("PE\0\0", 4)) {
        refuseAsNoProgram(QStringLiteral("not a Windows program"));
        return false;
    }
    const quint16 magic = readLe16(m_headers, optionalAt);
    qint64 directoriesAt = 0;
    qint64 countAt = 0;
    // PE32+ puts its directories 16 bytes later than PE32, because its ImageBase is 8 bytes and
    // its stack and heap sizes are wider.
    if (magic == Pe32Magic) {
        directoriesAt = 96;
        countAt = 92;
    } else if (magic == Pe32PlusMagic) {
        directoriesAt = 112;
        countAt = 108;
    } else {
        refuseAsNoProgram(QStringLiteral("not a Windows program"));
        return false;
    }
    const qint64 entryAt = directoriesAt + 8 * SecurityEntry;
    if (have < optionalAt + entryAt + 8)
        return false;

    m_checksumAt = optionalAt + ChecksumAt;
    const qint64 optionalSize = readLe16(m_headers, peAt + OptionalSizeAt);
    const qint64 directories = readLe32(m_headers, optionalAt + countAt);
    // Without a security entry no directory range is skipped, and everything but the checksum is
    // hashed.
    if (directories > SecurityEntry && optionalSize >= entryAt + 8) {
        m_directoryAt = optionalAt + entryAt;
        const qint64 tableAt = readLe32(m_headers, m_directoryAt);
        const qint64 tableSize = readLe32(m_headers, m_directoryAt + 4);
        // A size of zero means there is no table, so m_tableAt stays -1 and all bytes up to the
        // end are hashed.
        if (tableSize > 0) {
            if (tableSize > MaxTableBytes) {
                refuse(QStringLiteral("the certificate table claims %1 bytes, more than %2")
                           .arg(tableSize)
                           .arg(MaxTableBytes));
                return false;
            }
            // This keeps the ranges ordered (checksum, directory entry, table), which the split in
            // consume() relies on.
            if (tableAt < m_directoryAt + 8) {
                refuse(QStringLiteral("the certificate table overlaps the program's headers"));
                return false;
            }
            m_tableAt = tableAt;
            m_tableSize = tableSize;
        }
    }
    m_headersRead = true;
    return true;
}

// Splits the bytes at the ranges the digest leaves out; m_position is the file offset of
// data[0].
void PeDigest::consume(const char *data, qint64 size)
{
    constexpr qint64 End = std::numeric_limits<qint64>::max();
    while (size > 0 && !refused()) {
        const qint64 at = m_position;
        qint64 until = End;
        enum
        {
            Hash,
            Skip,
            Keep
        } what = Hash;
        // Example for PE32 with the optional header at 152: bytes 0 to 215 are hashed, 216 to 219
        // skipped, 220 to 279 hashed, 280 to 287 skipped, and the rest hashed up to the table,
        // which is kept.
        if (at < m_checksumAt) {
            until = m_checksumAt;
        } else if (at < m_checksumAt + 4) {
            what = Skip;
            until = m_checksumAt + 4;
        } else if (m_directoryAt >= 0 && at < m_directoryAt) {
            until = m_directoryAt;
        } else if (m_directoryAt >= 0 && at < m_directoryAt + 8) {
            what = Skip;
            until = m_directoryAt + 8;
        } else if (m_tableAt < 0) {
            until = End;
        } else if (at < m_tableAt) {
            until = m_tableAt;
        } else if (at < m_tableAt + m_tableSize) {
            what = Keep;
            until = m_tableAt + m_tableSize;
        } else {
            // Windows verifies only up to the table; bytes after it would ride along unsigned.
            refuse(QStringLiteral("bytes follow the signature"));
            return;
        }
        // n never runs past the current range, so a piece that spans several ranges goes around
        // the loop once for each.
        const qint64 n = std::min(size, until - at);
        if (what == Hash)
            hash(data, n);
        else if (what == Keep)
            m_table.append(data, qsizetype(n));
        data += n;
        size -= n;
        m_position += n;
    }
}

void PeDigest::hash(const char *data, qint64 size)
{
    for (const std::unique_ptr<Sha2> &context : m_hashes->contexts)
        context->add(data, size);
}

bool PeDigest::finish()
{
    // Calling finish() again only repeats the verdict.
    if (refused() || m_finished)
        return !refused();
    m_finished = true;
    if (!m_headersRead) {
        refuseAsNoProgram(QStringLiteral("the program's headers are cut short"));
        return false;
    }
    // A table that is cut short is refused, not passed on to be read.
    if (m_tableAt >= 0 && m_position < m_tableAt + m_tableSize) {
        refuse(QStringLiteral("the file ends before its certificate table does"));
        return false;
    }
    for (size_t i = 0; i < m_hashes->contexts.size(); ++i) {
        m_hashes->results[i] = m_hashes->contexts[i]->result();
        if (m_hashes->results[i].isEmpty()) {
            refuse(QStringLiteral("the digest could not be computed"));
            return false;
        }
    }
    return true;
}

QByteArray PeDigest::digest(QCryptographicHash::Algorithm algorithm) const
{
    // Empty before finish() has succeeded, and for an algorithm the constructor did not keep.
    if (!finished())
        return {};
    const qsizetype i = m_hashes->algorithms.indexOf(algorithm);
    return i < 0 ? QByteArray() : m_hashes->results[size_t(i)];
}
