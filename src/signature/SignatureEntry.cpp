/*
 * Checks that a certificate table holds one Authenticode signature and nothing else, and gives a
 * view of its ContentInfo DER or the first cause found. ReadSignatureEntry reads the 8-byte
 * WIN_CERTIFICATE header and measures the DER SEQUENCE after it with sequenceSize. It then checks
 * the entry's length, its zero padding to a multiple of 8 and the table's end against that size.
 */
#include "SignatureEntry.h"

#include <QtEndian>

namespace {

constexpr quint16 CertificateRevision = 0x0200; // WIN_CERT_REVISION_2_0
constexpr quint16 PkcsSignedData = 0x0002;      // WIN_CERT_TYPE_PKCS_SIGNED_DATA
constexpr qint64 HeaderBytes = 8;               // dwLength, wRevision, wCertificateType
constexpr quint8 Sequence = 0x30;

// Reads without bounds checks: each caller first makes sure that at plus the value's width lies
// within bytes.
quint32 le32(const QByteArray &bytes, qint64 at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 le16(const QByteArray &bytes, qint64 at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

qint64 roundedUp(qint64 size)
{
    // Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
    return (size + 7) / 8 * 8;
}

// The size of the DER SEQUENCE at `at` (its tag and length included), when it has a definite
// length of at most four bytes that stays within `end`; else -1.
qint64 sequenceSize(const QByteArray &bytes, qint64 at, qint64 end)
{
    if (end - at < 2 || quint8(bytes.at(qsizetype(at))) != Sequence)
        return -1;
    const quint8 first = quint8(bytes.at(qsizetype(at + 1)));
    qint64 header = 2;
    qint64 length = first;
    if (first & 0x80) {
        // 0x80 is BER's indefinite length, which DER has not; four bytes say 4 GiB.
        const int count = first & 0x7f;
        if (count == 0 || count > 4 || end - at - 2 < count)
            return -1;
        length = 0;
        // The length bytes are big-endian: 0x82 0x01 0x2c gives count 2 and length 300, so the
        // size is 4 + 300 = 304.
        for (int i = 0; i < count; ++i)
            length = length << 8 | quint8(bytes.at(qsizetype(at + 2 + i)));
        header += count;
    }
    if (length > end - at - header)
        return -1;
    return header + length;
}

SignatureEntry refused(const QString &cause)
{
    SignatureEntry entry;
    entry.cause = cause;
    return entry;
}

} // namespace

SignatureEntry ReadSignatureEntry(const QByteArray &table)
{
    const qint64 tableSize = table.size();
    if (tableSize < HeaderBytes)
        return refused(QStringLiteral("the certificate table is too short"));
    const qint64 entryLength = le32(table, 0);
    // A length of 8 would leave no signature. A length past the table is refused before anything
    // beyond the header is read.
    if (entryLength <= HeaderBytes || entryLength > tableSize)
        return refused(QStringLiteral("the signature's length does not fit its table"));
    if (le16(table, 4) != CertificateRevision || le16(table, 6) != PkcsSignedData)
        return refused(QStringLiteral("the signature is not an Authenticode signature"));

    const qint64 derSize = sequenceSize(table, HeaderBytes, entryLength);
    if (derSize < 0)
        return refused(QStringLiteral("the signature cannot be read"));
    const qint64 signedEnd = HeaderBytes + derSize;
    // A DER of 1181 bytes ends the signed data at 8 + 1181 = 1189, padded to 1192, so the entry's
    // length must be 1189 or 1192.
    const qint64 paddedEnd = roundedUp(signedEnd);
    if (entryLength > paddedEnd)
        return refused(
            QStringLiteral("%1 bytes follow the signed data inside the signature's entry")
                .arg(entryLength - signedEnd));
    if (entryLength != signedEnd && entryLength != paddedEnd)
        return refused(QStringLiteral("the signature's length is not its signed data's"));
    // When the entry's length stops at signedEnd, the padding lies outside the entry but must
    // still lie within the table.
    if (tableSize < paddedEnd)
        return refused(
            QStringLiteral("the signature's entry is not padded to a multiple of 8 bytes"));
    for (qint64 at = signedEnd; at < paddedEnd; ++at) {
        if (table.at(qsizetype(at)) != '\0')
            return refused(QStringLiteral("the signature's padding is not zero"));
    }
    if (tableSize > paddedEnd) {
        // Another WIN_CERTIFICATE would say a length that fits what is left.
        const qint64 left = tableSize - paddedEnd;
        if (left >= HeaderBytes && le32(table, paddedEnd) >= HeaderBytes &&
            le32(table, paddedEnd) <= left)
            return refused(
                QStringLiteral("the certificate table holds a second entry after the signature"));
        return refused(
            QStringLiteral("the certificate table holds %1 bytes after the signature").arg(left));
    }
    SignatureEntry entry;
    // The view does not own its bytes, so the table given must outlive the entry and stay
    // unchanged.
    entry.contentInfo = QByteArrayView(table).sliced(qsizetype(HeaderBytes), qsizetype(derSize));
    return entry;
}
