/*
 * Checks a verified signer's chain against fixed tables of weak signature algorithms and minimum
 * key sizes, then against the signer's key usage, its authority flag and each certificate's
 * extended key usage. ChainPolicyFault walks the chain from the signer to the root and returns the
 * first fault it finds, as a sentence naming the certificate concerned. A chain with several
 * faults therefore reports only the earliest. Both tables are matched by dotted object identifier
 * text.
 */
#include "ChainPolicy.h"

namespace {

// The signature algorithms whose digest a collision can be made for: a certificate signed with
// one could have been made for another subject or key.
struct WeakAlgorithm
{
    const char *oid;
    const char *digest;
};
const WeakAlgorithm WeakSignatures[] = {
    {"1.2.840.113549.1.1.2", "MD2"},  // md2WithRSAEncryption
    {"1.2.840.113549.1.1.3", "MD4"},  // md4WithRSAEncryption
    {"1.2.840.113549.1.1.4", "MD5"},  // md5WithRSAEncryption
    {"1.3.14.3.2.3", "MD5"},          // md5WithRSA (OIW)
    {"1.2.840.113549.1.1.5", "SHA1"}, // sha1WithRSAEncryption
    {"1.3.14.3.2.29", "SHA1"},        // sha1WithRSASignature (OIW)
    {"1.2.840.10040.4.3", "SHA1"},    // dsa-with-sha1
    {"1.2.840.10045.4.1", "SHA1"},    // ecdsa-with-SHA1
};

// A key algorithm, matched by its dotted identifier, and the fewest bits its key may have;
// algorithms not listed have no minimum.
struct KeyMinimum
{
    const char *oid;
    const char *name;
    int bits;
};
const KeyMinimum KeyMinimums[] = {
    {"1.2.840.113549.1.1.1", "RSA", 2048},  // rsaEncryption
    {"1.2.840.113549.1.1.10", "RSA", 2048}, // RSASSA-PSS
    {"1.2.840.10045.2.1", "EC", 256},       // id-ecPublicKey
};

// Names a certificate by its place in the chain: with count 3, index 0 is the signer's, 2 is the
// root and 1 is an intermediate. With count 1, index 0 stays the signer's.
QString whose(qsizetype index, qsizetype count)
{
    if (index == 0)
        return QStringLiteral("the signer's certificate");
    if (index == count - 1)
        return QStringLiteral("the root certificate");
    return QStringLiteral("an intermediate certificate");
}

} // namespace

QString ChainPolicyFault(const QList<ChainCertificate> &chain)
{
    for (qsizetype i = 0; i < chain.size(); ++i) {
        const ChainCertificate &certificate = chain.at(i);
        const QString who = whose(i, chain.size());
        // A lone certificate is the signer's, not a root, so its signature algorithm is still
        // checked. Only the last certificate of two or more skips the weak-signature table.
        const bool root = i == chain.size() - 1 && i > 0;
        if (!root) {
            for (const WeakAlgorithm &weak : WeakSignatures) {
                if (certificate.signatureAlgorithm == weak.oid)
                    return QStringLiteral("%1 is signed with %2, weaker than SHA-256")
                        .arg(who, QLatin1String(weak.digest));
            }
        }
        for (const KeyMinimum &minimum : KeyMinimums) {
            if (certificate.keyAlgorithm == minimum.oid && certificate.keyBits < minimum.bits)
                return QStringLiteral("%1 has a %2-bit %3 key, fewer than %4")
                    .arg(who)
                    .arg(certificate.keyBits)
                    .arg(QLatin1String(minimum.name))
                    .arg(minimum.bits);
        }
        // digitalSignature is optional: comparing it with false holds only when a key usage is
        // present and denies signatures, so a certificate without one passes. codeSigning below
        // works the same way.
        if (i == 0 && certificate.digitalSignature == false)
            return QStringLiteral("the signer's certificate's key usage does not allow signatures");
        if (i == 0 && certificate.authority)
            return QStringLiteral("the signer's certificate is a certificate authority's");
        if (certificate.codeSigning == false)
            return i == 0 ? QStringLiteral("the certificate is not for code signing")
                          : QStringLiteral("%1 is not for code signing").arg(who);
    }
    return {};
}
