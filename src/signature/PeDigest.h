#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QString>
#include <memory>

// The Authenticode digest of a Windows program (PE file), computed from its bytes in the order
// they are written, without reading the file again: everything but the optional header's
// CheckSum, the certificate table's data-directory entry and the certificate table itself,
// which must end the file. The table is kept in memory for PackageSignature.
//
// The digest is computed with the algorithms given, by default SHA-256, SHA-384 and SHA-512 at
// once, since the signature that names its algorithm comes last. A caller that can read the
// file again computes SHA-256 alone while it is written (the algorithm makers use; the three
// together cost twice the time of writing a fast download) and another algorithm only when the
// signature names it. Weaker algorithms are never computed, so a signature that names one
// cannot match.
//
// The bytes are untrusted: headers that are cut, a table that overlaps the headers, passes the
// end or claims more than MaxTableBytes, and bytes after the table refuse the file with a cause;
// memory stays within MaxHeaderBytes + MaxTableBytes whatever comes.
//
// Not thread-safe; it may be used from any one thread at a time (the save's thread).
class PeDigest
{
public:
    // The largest certificate table read: a signature with its chain and a timestamp is a few
    // KiB; a package is many MiB.
    static constexpr qint64 MaxTableBytes = 1024 * 1024;
    // The headers must lie within this many bytes of the start (the PE header's offset included).
    static constexpr qint64 MaxHeaderBytes = 64 * 1024;

    using Algorithms = QList<QCryptographicHash::Algorithm>;
    static Algorithms strongAlgorithms()
    {
        return {QCryptographicHash::Sha256, QCryptographicHash::Sha384, QCryptographicHash::Sha512};
    }
    // algorithms: of SHA-256, SHA-384 and SHA-512, those to compute; others are ignored.
    explicit PeDigest(const Algorithms &algorithms = strongAlgorithms());
    ~PeDigest();
    PeDigest(const PeDigest &) = delete;
    PeDigest &operator=(const PeDigest &) = delete;

    // Takes the file's next bytes. False once the file is refused (cause() says why); what
    // follows is then ignored. Not after finish().
    bool add(const char *data, qint64 size);
    // The file ended. False when it is refused, with cause(). Once; add() is not called after.
    bool finish();
    // Forgets every byte: the file starts again from its first byte.
    void reset();

    // Whether add() or finish() refused the file, and why, in a few English words.
    bool refused() const { return !m_cause.isEmpty(); }
    QString cause() const { return m_cause; }
    // Whether it was refused as no Windows program at all (no PE headers, or headers that are
    // cut or out of reach): such a file has no signature, rather than a broken one.
    bool notAProgram() const { return m_notAProgram; }
    // Whether finish() succeeded.
    bool finished() const { return m_finished && !refused(); }
    // Bytes taken so far.
    qint64 size() const { return m_taken; }

    // After a successful finish(): whether the file has a certificate table (an unsigned program
    // has none), and the table's bytes.
    bool hasCertificateTable() const { return finished() && m_tableSize > 0; }
    QByteArray certificateTable() const { return finished() ? m_table : QByteArray(); }
    // After a successful finish(): the file's Authenticode digest with one of the algorithms it
    // computes; empty for any other algorithm and before.
    QByteArray digest(QCryptographicHash::Algorithm algorithm) const;

private:
    bool parseHeaders();
    void consume(const char *data, qint64 size);
    void hash(const char *data, qint64 size);
    void refuse(const QString &cause);
    void refuseAsNoProgram(const QString &cause);

    struct Hashes;
    std::unique_ptr<Hashes> m_hashes;
    QByteArray m_headers; // the file's first bytes, until the headers are read
    bool m_headersRead = false;
    qint64 m_checksumAt = 0;   // the optional header's CheckSum (4 bytes)
    qint64 m_directoryAt = -1; // the certificate table's data-directory entry (8), or none
    qint64 m_tableAt = -1;     // the certificate table, or none
    qint64 m_tableSize = 0;
    QByteArray m_table;
    qint64 m_position = 0; // of the next byte consumed
    qint64 m_taken = 0;
    bool m_finished = false;
    bool m_notAProgram = false;
    QString m_cause;
};
