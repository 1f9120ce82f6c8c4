#include "SignedContent.h"

#include "Sha2.h"
#include "SignatureEntry.h"

#include <QByteArrayView>
#include <optional>

namespace {

// DER tags.
constexpr quint8 Integer = 0x02;
constexpr quint8 OctetString = 0x04;
constexpr quint8 ObjectId = 0x06;
constexpr quint8 Sequence = 0x30;
constexpr quint8 Set = 0x31;
constexpr quint8 Explicit0 = 0xa0;
constexpr quint8 Implicit0 = 0xa0; // SignedData's certificates, SignerInfo's signed attributes
constexpr quint8 Implicit1 = 0xa1; // SignedData's revocation lists

// The object identifiers on the path, as their DER contents.
const QByteArrayView SignedDataOid("\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02",
                                   9); // 1.2.840.113549.1.7.2
const QByteArrayView SpcIndirectDataOid("\x2b\x06\x01\x04\x01\x82\x37\x02\x01\x04",
                                        10); // 1.3.6.1.4.1.311.2.1.4
const QByteArrayView SpcPeImageDataOid("\x2b\x06\x01\x04\x01\x82\x37\x02\x01\x0f",
                                       10); // 1.3.6.1.4.1.311.2.1.15
const QByteArrayView MessageDigestOid("\x2a\x86\x48\x86\xf7\x0d\x01\x09\x04",
                                      9); // 1.2.840.113549.1.9.4

struct DigestName
{
    QByteArrayView oid;
    const char *name; // as the refusal names it
    std::optional<QCryptographicHash::Algorithm> algorithm;
};
const DigestName Digests[] = {
    {QByteArrayView("\x60\x86\x48\x01\x65\x03\x04\x02\x01", 9), "SHA256",
     QCryptographicHash::Sha256},
    {QByteArrayView("\x60\x86\x48\x01\x65\x03\x04\x02\x02", 9), "SHA384",
     QCryptographicHash::Sha384},
    {QByteArrayView("\x60\x86\x48\x01\x65\x03\x04\x02\x03", 9), "SHA512",
     QCryptographicHash::Sha512},
    {QByteArrayView("\x60\x86\x48\x01\x65\x03\x04\x02\x04", 9), "SHA224", std::nullopt},
    {QByteArrayView("\x2b\x0e\x03\x02\x1a", 5), "SHA1", std::nullopt},
    {QByteArrayView("\x2a\x86\x48\x86\xf7\x0d\x02\x05", 8), "MD5", std::nullopt},
};

// The digest an AlgorithmIdentifier names, for `what` ("the signature", "the signer"): a strong
// one, or why not.
struct NamedDigest
{
    std::optional<QCryptographicHash::Algorithm> algorithm;
    QString cause;
};
NamedDigest digestNamed(QByteArrayView algorithmOid, const char *what)
{
    for (const DigestName &known : Digests) {
        if (algorithmOid != known.oid)
            continue;
        if (!known.algorithm)
            return {std::nullopt, QStringLiteral("%1 uses %2, weaker than SHA-256")
                                      .arg(QLatin1String(what), QLatin1String(known.name))};
        return {known.algorithm, {}};
    }
    return {std::nullopt, QStringLiteral("%1 uses an unknown digest").arg(QLatin1String(what))};
}

// A run of DER elements, read one after another.
class Der
{
public:
    explicit Der(QByteArrayView bytes) : m_bytes(bytes) {}

    // Takes the next element, which must have the given tag (a one-byte tag: none on the path
    // is longer) and a definite length within the run; its contents, or nothing.
    std::optional<QByteArrayView> take(quint8 tag)
    {
        if (m_bytes.size() - m_at < 2 || quint8(m_bytes[m_at]) != tag)
            return std::nullopt;
        qsizetype at = m_at + 1;
        const quint8 first = quint8(m_bytes[at++]);
        qint64 length = first;
        if (first & 0x80) {
            const int count = first & 0x7f;
            // 0x80 is BER's indefinite length, which DER has not; four bytes say 4 GiB.
            if (count == 0 || count > 4 || m_bytes.size() - at < count)
                return std::nullopt;
            length = 0;
            for (int i = 0; i < count; ++i)
                length = length << 8 | quint8(m_bytes[at++]);
        }
        if (length > m_bytes.size() - at)
            return std::nullopt;
        m_at = at + qsizetype(length);
        return m_bytes.sliced(at, qsizetype(length));
    }

    // Takes the next element, of the given tag, and gives the contents of the first element in
    // it, which must have innerTag (an [0] EXPLICIT's value, an AlgorithmIdentifier's OID).
    std::optional<QByteArrayView> takeFirstIn(quint8 tag, quint8 innerTag)
    {
        const std::optional<QByteArrayView> outer = take(tag);
        if (!outer)
            return std::nullopt;
        return Der(*outer).take(innerTag);
    }

    bool atEnd() const { return m_at >= m_bytes.size(); }

    // Takes the next element whatever its tag.
    bool skip() { return !atEnd() && take(quint8(m_bytes[m_at])).has_value(); }

    // The next element's tag, without taking it; 0 at the end.
    quint8 nextTag() const { return atEnd() ? 0 : quint8(m_bytes[m_at]); }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

SignedContent refused(const QString &cause)
{
    SignedContent content;
    content.cause = cause;
    return content;
}

SignedContent refused(const char *cause)
{
    return refused(QString::fromLatin1(cause));
}

// Why the one signer's signed attributes do not hold the digest of the signed content, as
// Authenticode defines it: the SpcIndirectDataContent SEQUENCE's contents, without its tag and
// length, hashed with the signer's digest; empty when they do. The signer signs its attributes,
// not the content: without this comparison a signature would vouch for any program's digest
// put in the content. signerInfos is SignedData's SET of SignerInfo.
QString contentDigestFault(QByteArrayView signerInfos, QByteArrayView signedContent)
{
    // One SignerInfo { version, sid, digestAlgorithm, [0] IMPLICIT signedAttrs, ... }
    Der signers(signerInfos);
    const std::optional<QByteArrayView> signer = signers.take(Sequence);
    if (!signer || !signers.atEnd())
        return QStringLiteral("the signature does not have exactly one signer");
    Der signerFields(*signer);
    if (!signerFields.take(Integer) || !signerFields.skip())
        return QStringLiteral("the signature cannot be read");
    const std::optional<QByteArrayView> algorithmOid = signerFields.takeFirstIn(Sequence, ObjectId);
    if (!algorithmOid)
        return QStringLiteral("the signature cannot be read");
    const NamedDigest digest = digestNamed(*algorithmOid, "the signer");
    if (!digest.algorithm)
        return digest.cause;

    // The attributes: exactly one messageDigest, holding exactly one value.
    std::optional<QByteArrayView> messageDigest;
    if (signerFields.nextTag() == Implicit0) {
        const std::optional<QByteArrayView> attributes = signerFields.take(Implicit0);
        if (!attributes)
            return QStringLiteral("the signature cannot be read");
        Der each(*attributes);
        while (!each.atEnd()) {
            // Attribute { type, values SET }
            const std::optional<QByteArrayView> attribute = each.take(Sequence);
            if (!attribute)
                return QStringLiteral("the signature cannot be read");
            Der attributeFields(*attribute);
            const std::optional<QByteArrayView> type = attributeFields.take(ObjectId);
            const std::optional<QByteArrayView> values = attributeFields.take(Set);
            if (!type || !values)
                return QStringLiteral("the signature cannot be read");
            if (*type != MessageDigestOid)
                continue;
            if (messageDigest)
                return QStringLiteral("the signature cannot be read");
            Der value(*values);
            messageDigest = value.take(OctetString);
            if (!messageDigest || !value.atEnd())
                return QStringLiteral("the signature cannot be read");
        }
    }

    Sha2 hash(*digest.algorithm);
    hash.add(signedContent.data(), signedContent.size());
    const QByteArray contentDigest = hash.result();
    if (contentDigest.isEmpty())
        return QStringLiteral("the signed content cannot be hashed");
    if (!messageDigest || *messageDigest != QByteArrayView(contentDigest))
        return QStringLiteral("the signature does not match the file");
    return {};
}

} // namespace

SignedContent ReadSignedContent(const QByteArray &table)
{
    const SignatureEntry signature = ReadSignatureEntry(table);
    if (!signature.read()) {
        SignedContent content;
        content.cause = signature.cause;
        return content;
    }

    // ContentInfo { contentType, [0] EXPLICIT SignedData }
    Der entry(signature.contentInfo);
    const std::optional<QByteArrayView> contentInfo = entry.take(Sequence);
    if (!contentInfo)
        return refused("the signature cannot be read");
    Der outer(*contentInfo);
    const std::optional<QByteArrayView> outerType = outer.take(ObjectId);
    if (!outerType)
        return refused("the signature cannot be read");
    if (*outerType != SignedDataOid)
        return refused("the signature is not signed data");
    const std::optional<QByteArrayView> signedData = outer.takeFirstIn(Explicit0, Sequence);
    if (!signedData)
        return refused("the signature cannot be read");

    // SignedData { version, digestAlgorithms, contentInfo, ... }
    Der fields(*signedData);
    if (!fields.take(Integer) || !fields.take(Set))
        return refused("the signature cannot be read");
    const std::optional<QByteArrayView> inner = fields.take(Sequence);
    if (!inner)
        return refused("the signature cannot be read");
    Der innerFields(*inner);
    const std::optional<QByteArrayView> innerType = innerFields.take(ObjectId);
    if (!innerType)
        return refused("the signature cannot be read");
    if (*innerType != SpcIndirectDataOid)
        return refused("the signature does not sign a program");

    // The certificates, which follow the content: counted, not read.
    int certificates = 0;
    if (fields.nextTag() == Implicit0) {
        const std::optional<QByteArrayView> set = fields.take(Implicit0);
        if (!set)
            return refused("the signature cannot be read");
        Der each(*set);
        while (!each.atEnd()) {
            if (!each.skip())
                return refused("the signature cannot be read");
            ++certificates;
        }
    }
    // The revocation lists, which this check does not read, and the signers.
    if (fields.nextTag() == Implicit1 && !fields.skip())
        return refused("the signature cannot be read");
    const std::optional<QByteArrayView> signerInfos = fields.take(Set);
    if (!signerInfos)
        return refused("the signature cannot be read");

    // SpcIndirectDataContent { data { type, value }, messageDigest DigestInfo }
    const std::optional<QByteArrayView> indirect = innerFields.takeFirstIn(Explicit0, Sequence);
    if (!indirect)
        return refused("the signed content cannot be read");
    Der indirectFields(*indirect);
    const std::optional<QByteArrayView> data = indirectFields.take(Sequence);
    const std::optional<QByteArrayView> digestInfo = indirectFields.take(Sequence);
    if (!data || !digestInfo)
        return refused("the signed content cannot be read");
    const std::optional<QByteArrayView> dataType = Der(*data).take(ObjectId);
    if (!dataType)
        return refused("the signed content cannot be read");
    if (*dataType != SpcPeImageDataOid)
        return refused("the signature is not for a Windows program");

    // DigestInfo { AlgorithmIdentifier { algorithm, parameters }, digest }
    Der digestFields(*digestInfo);
    const std::optional<QByteArrayView> algorithmOid = digestFields.takeFirstIn(Sequence, ObjectId);
    const std::optional<QByteArrayView> digest = digestFields.take(OctetString);
    if (!algorithmOid || !digest)
        return refused("the signed content cannot be read");
    const NamedDigest named = digestNamed(*algorithmOid, "the signature");
    if (!named.algorithm)
        return refused(named.cause);
    if (digest->size() != QCryptographicHash::hashLength(*named.algorithm))
        return refused("the signed content cannot be read");
    SignedContent content;
    content.algorithm = *named.algorithm;
    content.digest = digest->toByteArray();
    content.certificates = certificates;
    content.signerFault = contentDigestFault(*signerInfos, *indirect);
    return content;
}
