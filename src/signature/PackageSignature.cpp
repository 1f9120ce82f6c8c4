/*
 * Verifies the Authenticode signature of a Windows program with OpenSSL and turns the outcome into
 * a SignatureVerdict. VerifyPackageSignature first lets VerdictWithoutSignature decide; otherwise
 * verifySignature reads the certificate table's entry as PKCS#7 and matches the file's own digest
 * and the signer's attributes. It then checks the signer's signature, verifies an optional RFC
 * 3161 timestamp, and builds the signer's chain to the trusted roots at the timestamp's time or
 * now. Last come ChainPolicyFault and the SignerRule. Each step stops at the first fault with a
 * short cause, and OpenSSL objects are held by owning smart pointers.
 */
#include "PackageSignature.h"

#include "ChainPolicy.h"
#include "PeDigest.h"
#include "SignatureEntry.h"
#include "VerdictWithoutSignature.h"

#include <QCryptographicHash>
#include <memory>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <optional>

namespace {

// A signature holds its signer's chain (and a timestamp authority's): a handful of
// certificates. More would only make chain building slow.
constexpr int MaxCertificates = 32;
// Passed to X509_VERIFY_PARAM_set_depth for both the signer's and the timestamp authority's
// chains. MaxNameFields caps how many subject fields fieldsOf reads.
constexpr int MaxChainDepth = 8;
constexpr int MaxNameFields = 64;
constexpr char SpcIndirectDataOid[] = "1.3.6.1.4.1.311.2.1.4";
constexpr char SpcPeImageDataOid[] = "1.3.6.1.4.1.311.2.1.15";
constexpr char TimestampTokenOid[] = "1.3.6.1.4.1.311.3.3.1"; // Microsoft's RFC 3161 attribute

// Owned<T, Free> is a unique_ptr that hands its pointer to the given OpenSSL free function when it
// goes out of scope, so every early return in the checks below releases what was read.
template <typename T, void (*Free)(T *)> struct Freer
{
    void operator()(T *p) const { Free(p); }
};
template <typename T, void (*Free)(T *)> using Owned = std::unique_ptr<T, Freer<T, Free>>;

using Pkcs7 = Owned<PKCS7, PKCS7_free>;
using Cms = Owned<CMS_ContentInfo, CMS_ContentInfo_free>;
using Store = Owned<X509_STORE, X509_STORE_free>;
using StoreContext = Owned<X509_STORE_CTX, X509_STORE_CTX_free>;
using Bio = Owned<BIO, BIO_free_all>;
using TstInfo = Owned<TS_TST_INFO, TS_TST_INFO_free>;
using DigestInfo = Owned<X509_SIG, X509_SIG_free>;
using Object = Owned<ASN1_OBJECT, ASN1_OBJECT_free>;
using MdContext = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using Certificate = Owned<X509, X509_free>;

// Frees the stack and drops a reference on each certificate in it. Used for stacks the caller owns
// whole, such as CMS_get1_certs' copy and the chain X509_STORE_CTX_get1_chain builds.
struct CertificatesFree
{
    void operator()(STACK_OF(X509) * certificates) const
    {
        sk_X509_pop_free(certificates, X509_free);
    }
};
using Certificates = std::unique_ptr<STACK_OF(X509), CertificatesFree>;

// Frees only the stack: CMS_get0_signers lends certificates that stay owned by the CMS object.
struct SignersFree
{
    void operator()(STACK_OF(X509) * signers) const { sk_X509_free(signers); }
};
using Signers = std::unique_ptr<STACK_OF(X509), SignersFree>;

// OpenSSL leaves its reasons on a per-thread queue; a check leaves none behind for others.
struct ErrorQueueClear
{
    ~ErrorQueueClear() { ERR_clear_error(); }
};

// The raw content bytes of any ASN.1 string; a null string gives an empty array.
QByteArray bytesOf(const ASN1_STRING *string)
{
    if (!string)
        return {};
    return QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(string)),
                      ASN1_STRING_length(string));
}

// The digests a signature may name. SHA-1 and MD5 are refused: a collision could give another
// program the same digest.
const EVP_MD *strongDigest(int nid)
{
    switch (nid) {
    case NID_sha256:
        return EVP_sha256();
    case NID_sha384:
        return EVP_sha384();
    case NID_sha512:
        return EVP_sha512();
    default:
        return nullptr;
    }
}

// The same three digests as strongDigest, expressed as the algorithm PeDigest computes the file's
// own digest with. Any other digest gives none, and the signature is refused.
std::optional<QCryptographicHash::Algorithm> fileAlgorithm(int nid)
{
    switch (nid) {
    case NID_sha256:
        return QCryptographicHash::Sha256;
    case NID_sha384:
        return QCryptographicHash::Sha384;
    case NID_sha512:
        return QCryptographicHash::Sha512;
    default:
        return std::nullopt;
    }
}

// Names the refused digest by its OpenSSL short name, as in "the signer uses SHA1, weaker than
// SHA-256". An undefined or unnamed digest is called unknown.
QString weakDigestCause(const char *what, int nid)
{
    const char *name = nid == NID_undef ? nullptr : OBJ_nid2sn(nid);
    if (!name)
        return QStringLiteral("%1 uses an unknown digest").arg(QLatin1String(what));
    return QStringLiteral("%1 uses %2, weaker than SHA-256")
        .arg(QLatin1String(what), QString::fromLatin1(name));
}

// A one-shot digest of bytes with md; empty when OpenSSL fails.
QByteArray digestOf(const EVP_MD *md, const QByteArray &bytes)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), out, &length, md, nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

// Reads at most MaxNameFields entries in order. Each is keyed by the attribute's short name or,
// for one OpenSSL does not know, its dotted identifier cut to 79 characters. A value that cannot
// be turned into UTF-8 is kept as an empty string, so the field still appears.
SubjectFields fieldsOf(const X509_NAME *name)
{
    SubjectFields fields;
    const int count = std::min(X509_NAME_entry_count(name), MaxNameFields);
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, i);
        const ASN1_OBJECT *object = X509_NAME_ENTRY_get_object(entry);
        const int nid = OBJ_obj2nid(object);
        QString key;
        if (nid != NID_undef) {
            key = QString::fromLatin1(OBJ_nid2sn(nid));
        } else {
            char text[80];
            OBJ_obj2txt(text, sizeof text, object, 1);
            key = QString::fromLatin1(text);
        }
        unsigned char *utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        const QString value =
            length < 0 ? QString() : QString::fromUtf8(reinterpret_cast<char *>(utf8), length);
        OPENSSL_free(utf8);
        fields.append({key, value});
    }
    return fields;
}

// Converts through struct tm, whose year counts from 1900 and month from 0. A null or unreadable
// time gives an invalid QDateTime, which the callers treat as a failure.
QDateTime timeOf(const ASN1_TIME *time)
{
    tm parts{};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

// The trusted roots: the PEM certificates given, or the system's.
Store rootsFrom(const QByteArray &pem, QString *cause)
{
    Store store(X509_STORE_new());
    if (!store) {
        *cause = QStringLiteral("out of memory");
        return nullptr;
    }
    if (pem.isEmpty()) {
        if (X509_STORE_set_default_paths(store.get()) != 1) {
            *cause = QStringLiteral("the system's trusted roots cannot be read");
            return nullptr;
        }
        return store;
    }
    // Reads the PEM certificates one after another until a read fails, so anything after an
    // unreadable block is ignored. Only certificates the store accepts are counted; if none are,
    // the check is refused rather than run with no roots.
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    int added = 0;
    while (bio) {
        Certificate root(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!root)
            break;
        if (X509_STORE_add_cert(store.get(), root.get()) == 1)
            ++added;
    }
    if (added == 0) {
        *cause = QStringLiteral("no trusted root could be read");
        return nullptr;
    }
    return store;
}

// What verifyChain reports, so each caller can phrase the cause for its own certificate; only
// Other comes with detail text.
enum class ChainFault
{
    None,
    Expired,
    NotYetValid,
    Untrusted,
    Usage,
    Other,
};

// Verifies leaf's chain through `untrusted` to a root of the store, at the given time, and that
// leaf names `usage` (an XKU_ bit) among its extended key usages. OpenSSL 3.0 has no purpose
// for code signing, so the usage is checked here for both kinds of certificate. The chain it
// built, leaf first, goes to `built` when given.
ChainFault verifyChain(X509_STORE *store, X509 *leaf, STACK_OF(X509) * untrusted,
                       const QDateTime &at, uint32_t usage, QString *detail,
                       Certificates *built = nullptr)
{
    StoreContext context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store, leaf, untrusted) != 1) {
        *detail = QStringLiteral("out of memory");
        return ChainFault::Other;
    }
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(context.get());
    // Verifies at the given moment rather than by the clock, which lets a timestamped signature be
    // judged at the time it was made.
    X509_VERIFY_PARAM_set_time(param, time_t(at.toSecsSinceEpoch()));
    X509_VERIFY_PARAM_set_depth(param, MaxChainDepth);
    if (X509_verify_cert(context.get()) != 1) {
        const int error = X509_STORE_CTX_get_error(context.get());
        // Missing issuers, self-signed certificates outside the store and untrusted certificates
        // all mean the chain does not reach a trusted root. Any other error keeps OpenSSL's own
        // text.
        switch (error) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return ChainFault::Expired;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return ChainFault::NotYetValid;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_CERT_UNTRUSTED:
            return ChainFault::Untrusted;
        default:
            *detail = QString::fromLatin1(X509_verify_cert_error_string(error));
            return ChainFault::Other;
        }
    }
    // Checked only after the chain verified. A leaf without an extended key usage extension counts
    // as lacking the usage, as does one whose extension lacks the bit.
    if (!(X509_get_extension_flags(leaf) & EXFLAG_XKUSAGE) ||
        !(X509_get_extended_key_usage(leaf) & usage))
        return ChainFault::Usage;
    // The chain is handed out only on success; on any fault, built stays as it was.
    if (built)
        built->reset(X509_STORE_CTX_get1_chain(context.get()));
    return ChainFault::None;
}

// The dotted text of an object identifier. It is empty for a null object, or for text that does
// not fit the 80-byte buffer, since OBJ_obj2txt returns the full length it needed.
QByteArray oidText(const ASN1_OBJECT *object)
{
    char text[80];
    const int length = object ? OBJ_obj2txt(text, sizeof text, object, 1) : 0;
    return length > 0 && length < int(sizeof text) ? QByteArray(text, length) : QByteArray();
}

// What ChainPolicy reads of each certificate of a verified chain.
QList<ChainCertificate> policyFacts(STACK_OF(X509) * chain)
{
    QList<ChainCertificate> facts;
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        X509 *certificate = sk_X509_value(chain, i);
        ChainCertificate fact;
        const X509_ALGOR *signature = X509_get0_tbs_sigalg(certificate);
        const ASN1_OBJECT *signatureObject = nullptr;
        X509_ALGOR_get0(&signatureObject, nullptr, nullptr, signature);
        fact.signatureAlgorithm = oidText(signatureObject);
        ASN1_OBJECT *keyObject = nullptr;
        X509_PUBKEY_get0_param(&keyObject, nullptr, nullptr, nullptr,
                               X509_get_X509_PUBKEY(certificate));
        fact.keyAlgorithm = oidText(keyObject);
        const EVP_PKEY *key = X509_get0_pubkey(certificate);
        // EVP_PKEY_get_bits gives an EC key its curve's size. A certificate whose key cannot be
        // decoded gets 0 bits, which ChainPolicy refuses when the key algorithm is one it lists.
        fact.keyBits = key ? EVP_PKEY_get_bits(key) : 0;
        const uint32_t flags = X509_get_extension_flags(certificate);
        // Without a key usage or extended key usage extension, the optional stays empty, which
        // ChainPolicy lets pass. anyExtendedKeyUsage counts as code signing.
        if (flags & EXFLAG_KUSAGE)
            fact.digitalSignature = (X509_get_key_usage(certificate) & KU_DIGITAL_SIGNATURE) != 0;
        fact.authority = (flags & EXFLAG_CA) != 0;
        if (flags & EXFLAG_XKUSAGE)
            fact.codeSigning =
                (X509_get_extended_key_usage(certificate) & (XKU_CODE_SIGN | XKU_ANYEKU)) != 0;
        facts.append(fact);
    }
    return facts;
}

struct Timestamp
{
    QDateTime time;
    QString cause; // empty when it verifies
};

// An RFC 3161 timestamp token on the signature value `signature`: a CMS SignedData of TSTInfo.
// OpenSSL's PKCS#7 reader does not read these; its CMS reader does.
Timestamp verifyTimestamp(const ASN1_STRING *token, const QByteArray &signature, X509_STORE *roots)
{
    Timestamp stamp;
    const QByteArray der = bytesOf(token);
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    Cms cms(d2i_CMS_ContentInfo(nullptr, &p, long(der.size())));
    if (!cms) {
        stamp.cause = QStringLiteral("the timestamp cannot be read");
        return stamp;
    }
    // The token must be SignedData whose encapsulated content is a TSTInfo; any other CMS type is
    // refused before its signature is looked at.
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed ||
        OBJ_obj2nid(CMS_get0_eContentType(cms.get())) != NID_id_smime_ct_TSTInfo) {
        stamp.cause = QStringLiteral("the timestamp is not a timestamp token");
        return stamp;
    }
    if (sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1) {
        stamp.cause = QStringLiteral("the timestamp does not have exactly one signer");
        return stamp;
    }
    // An owned copy of the certificates the token carries. They become the untrusted intermediates
    // for the authority's chain below.
    Certificates certificates(CMS_get1_certs(cms.get()));
    if (sk_X509_num(certificates.get()) > MaxCertificates) {
        stamp.cause =
            QStringLiteral("the timestamp holds more than %1 certificates").arg(MaxCertificates);
        return stamp;
    }
    // The authority's signature and the digest of the token's content; its chain is verified
    // below, at the time the token gives.
    Bio content(BIO_new(BIO_s_mem()));
    // CMS_verify writes the encapsulated TSTInfo into content, which is decoded below; CMS_BINARY
    // keeps its bytes from any text translation.
    if (!content || CMS_verify(cms.get(), nullptr, nullptr, nullptr, content.get(),
                               CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1) {
        stamp.cause = QStringLiteral("the timestamp's signature does not verify");
        return stamp;
    }
    Signers signers(CMS_get0_signers(cms.get()));
    // The authority is the one certificate that signed. Anything other than exactly one leaves it
    // null, and the token is then called unreadable.
    X509 *authority = sk_X509_num(signers.get()) == 1 ? sk_X509_value(signers.get(), 0) : nullptr;
    char *data = nullptr;
    const long length = BIO_get_mem_data(content.get(), &data);
    const auto *q = reinterpret_cast<const unsigned char *>(data);
    TstInfo info(length > 0 ? d2i_TS_TST_INFO(nullptr, &q, length) : nullptr);
    if (!authority || !info) {
        stamp.cause = QStringLiteral("the timestamp cannot be read");
        return stamp;
    }
    TS_MSG_IMPRINT *imprint = TS_TST_INFO_get_msg_imprint(info.get());
    const ASN1_OBJECT *algorithm = nullptr;
    X509_ALGOR_get0(&algorithm, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(imprint));
    const int nid = OBJ_obj2nid(algorithm);
    const EVP_MD *md = strongDigest(nid);
    if (!md) {
        stamp.cause = weakDigestCause("the timestamp", nid);
        return stamp;
    }
    // The imprint must equal the digest of the signer's signature value itself, the enc_digest
    // bytes passed in, hashed with the imprint's own algorithm. A token made for other bytes is
    // refused.
    if (digestOf(md, signature) != bytesOf(TS_MSG_IMPRINT_get_msg(imprint))) {
        stamp.cause = QStringLiteral("the timestamp is for another signature");
        return stamp;
    }
    const QDateTime time = timeOf(TS_TST_INFO_get_time(info.get()));
    if (!time.isValid()) {
        stamp.cause = QStringLiteral("the timestamp's time cannot be read");
        return stamp;
    }
    QString detail;
    // The authority's chain is checked at the token's own time and must carry the timestamping
    // extended key usage.
    switch (verifyChain(roots, authority, certificates.get(), time, XKU_TIMESTAMP, &detail)) {
    case ChainFault::None:
        stamp.time = time;
        return stamp;
    case ChainFault::Expired:
    case ChainFault::NotYetValid:
        stamp.cause = QStringLiteral("the timestamp authority's certificate was not valid then");
        return stamp;
    case ChainFault::Untrusted:
        stamp.cause = QStringLiteral("the timestamp's chain does not end in a trusted root");
        return stamp;
    case ChainFault::Usage:
        stamp.cause = QStringLiteral("the timestamp authority's certificate is not for timestamps");
        return stamp;
    case ChainFault::Other:
        stamp.cause = QStringLiteral("the timestamp's chain does not verify: ") + detail;
        return stamp;
    }
    return stamp;
}

// Takes the verdict by value, so any subject and signer name already filled in stay on the
// refusal.
SignatureVerdict refused(SignatureVerdict verdict, const QString &cause)
{
    verdict.kind = SignatureVerdict::Kind::Refused;
    verdict.cause = cause;
    return verdict;
}

// The DER of the signed content (SpcIndirectDataContent): the bytes its messageDigest covers
// (the SEQUENCE's contents, without its tag and length) and the file's DigestInfo in it.
struct IndirectData
{
    QByteArray signedBytes;
    DigestInfo digestInfo;
    bool peImage = false; // the data's type is SPC_PE_IMAGE_DATAOBJ, not a cabinet's or an MSI's
};

// Splits the SpcIndirectDataContent SEQUENCE. Its whole body becomes signedBytes, the type of its
// first element decides peImage, and the DigestInfo after that element is decoded.
std::optional<IndirectData> readIndirectData(const ASN1_STRING *sequence)
{
    const QByteArray der = bytesOf(sequence);
    const auto *start = reinterpret_cast<const unsigned char *>(der.constData());
    const unsigned char *p = start;
    long length = 0;
    int tag = 0;
    int cls = 0;
    // DER only: a definite length that ends where the content does.
    const int flags = ASN1_get_object(&p, &length, &tag, &cls, long(der.size()));
    if ((flags & 0x80) || flags != V_ASN1_CONSTRUCTED || tag != V_ASN1_SEQUENCE ||
        cls != V_ASN1_UNIVERSAL || (p - start) + length != der.size())
        return std::nullopt;
    IndirectData data;
    // The body after the outer tag and length: for a SEQUENCE with a two-byte header and 100 bytes
    // of content, signedBytes is der from offset 2, 100 bytes long.
    data.signedBytes = der.mid(qsizetype(p - start));
    // SEQUENCE { data SpcAttributeTypeAndOptionalValue, messageDigest DigestInfo }
    const unsigned char *element = p;
    const long rest = length;
    // Reads the header of the first element, the SpcAttributeTypeAndOptionalValue; length now
    // holds that element's content size, and element points at its content.
    const int first = ASN1_get_object(&element, &length, &tag, &cls, rest);
    if ((first & 0x80) || first != V_ASN1_CONSTRUCTED || tag != V_ASN1_SEQUENCE)
        return std::nullopt;
    const unsigned char *type = element;
    // type is a separate cursor, so reading the OID does not move element; an unreadable OID
    // leaves peImage false.
    const Object dataType(d2i_ASN1_OBJECT(nullptr, &type, length));
    const Object peImageData(OBJ_txt2obj(SpcPeImageDataOid, 1));
    data.peImage = dataType && peImageData && OBJ_cmp(dataType.get(), peImageData.get()) == 0;
    // Skips the whole first element, its optional value included; left is what remains of the
    // outer body. With 100 bytes of body and a first element of 2 header and 40 content bytes,
    // left is 58 for the DigestInfo.
    element += length;
    const long left = rest - long(element - p);
    if (left <= 0)
        return std::nullopt;
    data.digestInfo.reset(d2i_X509_SIG(nullptr, &element, left));
    if (!data.digestInfo)
        return std::nullopt;
    return data;
}

// Runs the checks in a fixed order and returns at the first refusal. A refusal that comes after
// the signer's certificate is found carries that signer's subject and name.
SignatureVerdict verifySignature(const PeDigest &file, const SignatureCheck &check)
{
    SignatureVerdict verdict;
    // The table's bytes go to ReadSignatureEntry, whose cause is passed on unchanged when no entry
    // can be read.
    const QByteArray table = file.certificateTable();
    const SignatureEntry entry = ReadSignatureEntry(table);
    if (!entry.read())
        return refused(verdict, entry.cause);

    // OpenSSL's CMS reader wants the signed content in an OCTET STRING, and Authenticode puts
    // the SpcIndirectDataContent SEQUENCE there: the PKCS#7 reader keeps content of a type it
    // does not know as it is. The timestamp token inside is plain CMS (verifyTimestamp()).
    const auto *p = reinterpret_cast<const unsigned char *>(entry.contentInfo.data());
    Pkcs7 p7(d2i_PKCS7(nullptr, &p, long(entry.contentInfo.size())));
    if (!p7)
        return refused(verdict, QStringLiteral("the signature cannot be read"));
    const Object indirectData(OBJ_txt2obj(SpcIndirectDataOid, 1));
    PKCS7_SIGNED *signedData = PKCS7_type_is_signed(p7.get()) ? p7->d.sign : nullptr;
    if (!signedData || !signedData->contents || !signedData->contents->type)
        return refused(verdict, QStringLiteral("the signature is not signed data"));
    // The content type must be SPC_INDIRECT_DATA; if the identifier cannot be created, the
    // signature is refused rather than the check skipped.
    if (!indirectData || OBJ_cmp(signedData->contents->type, indirectData.get()) != 0)
        return refused(verdict, QStringLiteral("the signature does not sign a program"));
    const ASN1_TYPE *content = signedData->contents->d.other;
    // The PKCS#7 reader keeps the unknown content as an ASN1_TYPE; only a SEQUENCE there is read
    // further.
    if (!content || content->type != V_ASN1_SEQUENCE)
        return refused(verdict, QStringLiteral("the signed content cannot be read"));
    const std::optional<IndirectData> indirect = readIndirectData(content->value.sequence);
    if (!indirect)
        return refused(verdict, QStringLiteral("the signed content cannot be read"));
    // Signatures whose indirect data names another type, such as a cabinet's or an installer's,
    // are refused here before any digest is compared.
    if (!indirect->peImage)
        return refused(verdict, QStringLiteral("the signature is not for a Windows program"));

    // The file's digest, as the signature names it.
    const X509_ALGOR *fileAlgor = nullptr;
    const ASN1_OCTET_STRING *fileDigest = nullptr;
    X509_SIG_get0(indirect->digestInfo.get(), &fileAlgor, &fileDigest);
    const ASN1_OBJECT *fileObject = nullptr;
    X509_ALGOR_get0(&fileObject, nullptr, nullptr, fileAlgor);
    const int fileNid = OBJ_obj2nid(fileObject);
    // Only SHA-256, SHA-384 and SHA-512 are accepted for the file's digest. PeDigest computes it
    // with the algorithm the DigestInfo names, and the two must be byte-equal.
    const std::optional<QCryptographicHash::Algorithm> algorithm = fileAlgorithm(fileNid);
    if (!algorithm)
        return refused(verdict, weakDigestCause("the signature", fileNid));
    if (file.digest(*algorithm) != bytesOf(fileDigest))
        return refused(verdict, QStringLiteral("the signature does not match the file"));

    STACK_OF(PKCS7_SIGNER_INFO) *signerInfos = PKCS7_get_signer_info(p7.get());
    // Exactly one SignerInfo is accepted, and the certificate cap is checked before any lookup in
    // the set.
    if (sk_PKCS7_SIGNER_INFO_num(signerInfos) != 1)
        return refused(verdict, QStringLiteral("the signature does not have exactly one signer"));
    PKCS7_SIGNER_INFO *signer = sk_PKCS7_SIGNER_INFO_value(signerInfos, 0);
    STACK_OF(X509) *certificates = signedData->cert;
    if (sk_X509_num(certificates) > MaxCertificates)
        return refused(
            verdict,
            QStringLiteral("the signature holds more than %1 certificates").arg(MaxCertificates));
    // The signer's certificate is looked up in the signature's own set by issuer and serial; a
    // signer identified any other way leaves none and is refused.
    X509 *signerCertificate =
        signer->issuer_and_serial
            ? X509_find_by_issuer_and_serial(certificates, signer->issuer_and_serial->issuer,
                                             signer->issuer_and_serial->serial)
            : nullptr;
    if (!signerCertificate)
        return refused(verdict, QStringLiteral("the signer's certificate is missing"));
    // From here the verdict carries the signer's subject fields and display name, including on
    // later refusals.
    verdict.subject = fieldsOf(X509_get_subject_name(signerCertificate));
    verdict.signerName = SignerRule::displayName(verdict.subject);

    // The signer signs its attributes, which hold the digest of the signed content.
    const int signerNid = OBJ_obj2nid(signer->digest_alg ? signer->digest_alg->algorithm : nullptr);
    const EVP_MD *md = strongDigest(signerNid);
    if (!md)
        return refused(verdict, weakDigestCause("the signer", signerNid));
    const ASN1_TYPE *contentType = PKCS7_get_signed_attribute(signer, NID_pkcs9_contentType);
    if (!contentType || contentType->type != V_ASN1_OBJECT ||
        OBJ_cmp(contentType->value.object, indirectData.get()) != 0)
        return refused(verdict, QStringLiteral("the signer's attributes do not name a program"));
    // The messageDigest attribute must equal the digest of signedBytes, the indirect data's body
    // without its outer tag and length. This ties the file digest checked above to what the signer
    // signed.
    const ASN1_OCTET_STRING *contentDigest = PKCS7_digest_from_attributes(signer->auth_attr);
    if (!contentDigest || digestOf(md, indirect->signedBytes) != bytesOf(contentDigest))
        return refused(verdict, QStringLiteral("the signature does not match the file"));
    unsigned char *attributes = nullptr;
    // The signature covers the authenticated attributes encoded as a SET, not with the implicit
    // tag they carry in the SignerInfo. PKCS7_ATTR_VERIFY gives that encoding, which OpenSSL
    // allocates and which is freed below whatever the outcome.
    const int attributesLength = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE *>(signer->auth_attr),
                                               &attributes, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
    MdContext verifier(EVP_MD_CTX_new());
    const QByteArray signature = bytesOf(signer->enc_digest);
    // The signature value is checked against the signer certificate's public key with the signer's
    // digest; any failed step, an empty encoding included, refuses.
    const bool signatureOk =
        attributesLength > 0 && verifier &&
        EVP_DigestVerifyInit(verifier.get(), nullptr, md, nullptr,
                             X509_get0_pubkey(signerCertificate)) == 1 &&
        EVP_DigestVerify(verifier.get(),
                         reinterpret_cast<const unsigned char *>(signature.constData()),
                         size_t(signature.size()), attributes, size_t(attributesLength)) == 1;
    OPENSSL_free(attributes);
    if (!signatureOk)
        return refused(verdict, QStringLiteral("the signer's signature does not verify"));

    QString cause;
    // check.trustedRoots holds PEM certificates; when it is empty, the system's roots are used.
    const Store roots = rootsFrom(check.trustedRoots, &cause);
    if (!roots)
        return refused(verdict, cause);

    // A timestamp, when there is one, says when the signature was made: the certificate needs
    // to have been valid then, not now. A second one would leave which time counts open.
    const Object timestampType(OBJ_txt2obj(TimestampTokenOid, 1));
    const ASN1_STRING *token = nullptr;
    int tokens = 0;
    // Counts every timestamp attribute and keeps the token of the last. A value that is missing,
    // repeated within the attribute or not a SEQUENCE leaves token null, which refuses only when
    // it is the sole timestamp.
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(signer->unauth_attr); ++i) {
        X509_ATTRIBUTE *attribute = sk_X509_ATTRIBUTE_value(signer->unauth_attr, i);
        if (!timestampType ||
            OBJ_cmp(X509_ATTRIBUTE_get0_object(attribute), timestampType.get()) != 0)
            continue;
        ++tokens;
        const ASN1_TYPE *value =
            X509_ATTRIBUTE_count(attribute) == 1 ? X509_ATTRIBUTE_get0_type(attribute, 0) : nullptr;
        token = value && value->type == V_ASN1_SEQUENCE ? value->value.sequence : nullptr;
    }
    if (tokens > 1)
        return refused(verdict, QStringLiteral("the signature has more than one timestamp"));
    if (tokens == 1) {
        if (!token)
            return refused(verdict, QStringLiteral("the timestamp cannot be read"));
        // The timestamp authorities' own roots where some are given, else the signer's.
        Store stampRoots;
        if (!check.timestampRoots.isEmpty()) {
            stampRoots = rootsFrom(check.timestampRoots, &cause);
            if (!stampRoots)
                return refused(verdict, cause);
        }
        // signature is the signer's enc_digest bytes, the value the timestamp token's imprint must
        // cover.
        const Timestamp stamp =
            verifyTimestamp(token, signature, stampRoots ? stampRoots.get() : roots.get());
        if (!stamp.cause.isEmpty())
            return refused(verdict, stamp.cause);
        verdict.timestamp = stamp.time;
    }

    const bool stamped = verdict.timestamp.isValid();
    // The moment the chain is judged at: the verified timestamp, else check.now when it is valid,
    // else the current UTC time.
    const QDateTime at = stamped               ? verdict.timestamp
                         : check.now.isValid() ? check.now
                                               : QDateTime::currentDateTimeUtc();
    QString detail;
    Certificates chain;
    // Builds and verifies the signer's chain, with the signature's certificates as intermediates,
    // and requires the code signing usage. On success, chain holds the result, signer first.
    switch (verifyChain(roots.get(), signerCertificate, certificates, at, XKU_CODE_SIGN, &detail,
                        &chain)) {
    case ChainFault::None:
        break;
    case ChainFault::Expired:
        return refused(verdict,
                       stamped ? QStringLiteral("the certificate had expired when it was signed")
                               : QStringLiteral("the certificate has expired, and the "
                                                "signature has no timestamp"));
    case ChainFault::NotYetValid:
        return refused(verdict, stamped ? QStringLiteral("the certificate was not yet valid when "
                                                         "it was signed")
                                        : QStringLiteral("the certificate is not yet valid"));
    case ChainFault::Untrusted:
        return refused(verdict, QStringLiteral("the chain does not end in a trusted root"));
    case ChainFault::Usage:
        return refused(verdict, QStringLiteral("the certificate is not for code signing"));
    case ChainFault::Other:
        return refused(verdict, QStringLiteral("the chain does not verify: ") + detail);
    }
    // chain is set here, since each fault above returned. The policy sees every certificate of the
    // chain as built, root last.
    const QString policyFault = ChainPolicyFault(policyFacts(chain.get()));
    if (!policyFault.isEmpty())
        return refused(verdict, policyFault);

    // SignerRule compares the subject with the expected signer in check; any text it returns
    // becomes the refusal's cause.
    const QString mismatch = SignerRule::mismatch(check.signer, verdict.subject);
    if (!mismatch.isEmpty())
        return refused(verdict, mismatch);
    verdict.kind = SignatureVerdict::Kind::Accepted;
    return verdict;
}

} // namespace

SignatureVerdict VerifyPackageSignature(const PeDigest &file, const SignatureCheck &check,
                                        const PackageFile &)
{
    // Its destructor runs after the verdict is returned, clearing OpenSSL's per-thread error queue
    // on every path.
    const ErrorQueueClear clearErrors;
    // A verdict from VerdictWithoutSignature is returned as it is, and no signature is read.
    if (std::optional<SignatureVerdict> verdict = VerdictWithoutSignature(file, check))
        return *verdict;
    return verifySignature(file, check);
}
