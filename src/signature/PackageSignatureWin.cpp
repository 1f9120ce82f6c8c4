#include "ChainPolicy.h"
#include "PackageSignature.h"
#include "PeDigest.h"
#include "SignedContent.h"
#include "VerdictWithoutSignature.h"

#include <QList>
#include <memory>
#include <optional>
#include <qt_windows.h>
// after windows.h, which they need
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

// VerifyPackageSignature on Windows: the signed digest is read, its signer's messageDigest
// compared with it and it compared with the file's by this program (SignedContent, PeDigest),
// the signature and its chain are the system's to judge
// (WinVerifyTrust, then the Authenticode chain policy), and the signer rule is SignerRule's.

namespace {

// A signature holds its signer's chain: a handful of certificates. More would only make chain
// building slow.
constexpr int MaxCertificates = 32;
constexpr int MaxNameFields = 64;

SignatureVerdict refused(SignatureVerdict verdict, const QString &cause)
{
    verdict.kind = SignatureVerdict::Kind::Refused;
    verdict.cause = cause;
    return verdict;
}

// The DER of each certificate in PEM text.
QList<QByteArray> certificatesOf(const QByteArray &pem)
{
    static const QByteArray begin = "-----BEGIN CERTIFICATE-----";
    static const QByteArray end = "-----END CERTIFICATE-----";
    QList<QByteArray> certificates;
    qsizetype at = 0;
    while ((at = pem.indexOf(begin, at)) >= 0) {
        const qsizetype from = at + begin.size();
        const qsizetype until = pem.indexOf(end, from);
        if (until < 0)
            break;
        QByteArray text = pem.mid(from, until - from);
        text.removeIf([](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; });
        const auto decoded =
            QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty())
            certificates.append(decoded.decoded);
        at = until + end.size();
    }
    return certificates;
}

// The short names OpenSSL gives the usual subject fields, so that a rule reads the same on
// every system; other fields keep their object identifier.
QString fieldName(const char *oid)
{
    static const struct
    {
        const char *oid;
        const char *name;
    } names[] = {
        {"2.5.4.3", "CN"},
        {"2.5.4.4", "SN"},
        {"2.5.4.5", "serialNumber"},
        {"2.5.4.6", "C"},
        {"2.5.4.7", "L"},
        {"2.5.4.8", "ST"},
        {"2.5.4.9", "street"},
        {"2.5.4.10", "O"},
        {"2.5.4.11", "OU"},
        {"2.5.4.12", "title"},
        {"2.5.4.15", "businessCategory"},
        {"2.5.4.17", "postalCode"},
        {"2.5.4.42", "GN"},
        {"2.5.4.97", "organizationIdentifier"},
        {"1.2.840.113549.1.9.1", "emailAddress"},
        {"0.9.2342.19200300.100.1.25", "DC"},
        {"1.3.6.1.4.1.311.60.2.1.3", "jurisdictionC"},
        {"1.3.6.1.4.1.311.60.2.1.2", "jurisdictionST"},
        {"1.3.6.1.4.1.311.60.2.1.1", "jurisdictionL"},
    };
    for (const auto &known : names) {
        if (qstrcmp(known.oid, oid) == 0)
            return QString::fromLatin1(known.name);
    }
    return QString::fromLatin1(oid);
}

SubjectFields fieldsOf(PCCERT_CONTEXT certificate)
{
    SubjectFields fields;
    CERT_NAME_INFO *name = nullptr;
    DWORD size = 0;
    const CERT_NAME_BLOB &subject = certificate->pCertInfo->Subject;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_UNICODE_NAME, subject.pbData, subject.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &name, &size))
        return fields;
    for (DWORD r = 0; r < name->cRDN; ++r) {
        const CERT_RDN &rdn = name->rgRDN[r];
        for (DWORD a = 0; a < rdn.cRDNAttr && fields.size() < MaxNameFields; ++a) {
            const CERT_RDN_ATTR &attribute = rdn.rgRDNAttr[a];
            const auto *value = reinterpret_cast<const wchar_t *>(attribute.Value.pbData);
            // The value's size may count its terminating null.
            const size_t length = wcsnlen(value, attribute.Value.cbData / sizeof(wchar_t));
            fields.append(
                {fieldName(attribute.pszObjId), QString::fromWCharArray(value, int(length))});
        }
    }
    LocalFree(name);
    return fields;
}

// The certificate's extended key usages, as object identifiers; none when it has no such
// extension (any usage then).
std::optional<QList<QByteArray>> extendedUsagesOf(PCCERT_CONTEXT certificate)
{
    DWORD size = 0;
    if (!CertGetEnhancedKeyUsage(certificate, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, nullptr,
                                 &size) ||
        size == 0)
        return std::nullopt;
    QByteArray buffer(qsizetype(size), '\0');
    auto *usage = reinterpret_cast<CERT_ENHKEY_USAGE *>(buffer.data());
    if (!CertGetEnhancedKeyUsage(certificate, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, usage, &size))
        return std::nullopt;
    // Without the extension the call succeeds with no usage and says CRYPT_E_NOT_FOUND.
    if (usage->cUsageIdentifier == 0 && GetLastError() == DWORD(CRYPT_E_NOT_FOUND))
        return std::nullopt;
    QList<QByteArray> usages;
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i)
        usages.append(QByteArray(usage->rgpszUsageIdentifier[i]));
    return usages;
}

// Whether the certificate names code signing among its extended key usages. Windows' policy
// checks it too; Wine's does not.
bool forCodeSigning(PCCERT_CONTEXT certificate)
{
    const std::optional<QList<QByteArray>> usages = extendedUsagesOf(certificate);
    return usages && usages->contains(QByteArray(szOID_PKIX_KP_CODE_SIGNING));
}

// What ChainPolicy reads of one certificate of the chain the system built.
ChainCertificate policyFacts(PCCERT_CONTEXT certificate)
{
    const CERT_INFO *info = certificate->pCertInfo;
    ChainCertificate fact;
    fact.signatureAlgorithm = QByteArray(info->SignatureAlgorithm.pszObjId);
    fact.keyAlgorithm = QByteArray(info->SubjectPublicKeyInfo.Algorithm.pszObjId);
    fact.keyBits = int(
        CertGetPublicKeyLength(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                               const_cast<CERT_PUBLIC_KEY_INFO *>(&info->SubjectPublicKeyInfo)));
    BYTE usage[2] = {};
    if (CertGetIntendedKeyUsage(X509_ASN_ENCODING, const_cast<CERT_INFO *>(info), usage,
                                sizeof usage))
        fact.digitalSignature = (usage[0] & CERT_DIGITAL_SIGNATURE_KEY_USAGE) != 0;
    if (const CERT_EXTENSION *constraints =
            CertFindExtension(szOID_BASIC_CONSTRAINTS2, info->cExtension, info->rgExtension)) {
        CERT_BASIC_CONSTRAINTS2_INFO basic{};
        DWORD size = sizeof basic;
        if (CryptDecodeObjectEx(X509_ASN_ENCODING, X509_BASIC_CONSTRAINTS2,
                                constraints->Value.pbData, constraints->Value.cbData, 0, nullptr,
                                &basic, &size))
            fact.authority = basic.fCA;
    }
    if (const std::optional<QList<QByteArray>> usages = extendedUsagesOf(certificate))
        fact.codeSigning = usages->contains(QByteArray(szOID_PKIX_KP_CODE_SIGNING)) ||
                           usages->contains(QByteArray(szOID_ANY_ENHANCED_KEY_USAGE));
    return fact;
}

QList<ChainCertificate> policyFacts(const CERT_SIMPLE_CHAIN *chain)
{
    QList<ChainCertificate> facts;
    for (DWORD i = 0; i < chain->cElement; ++i)
        facts.append(policyFacts(chain->rgpElement[i]->pCertContext));
    return facts;
}

QDateTime timeOf(const FILETIME &time)
{
    // FILETIME counts 100 ns from 1601-01-01 UTC.
    const qint64 ticks = qint64(quint64(time.dwHighDateTime) << 32 | time.dwLowDateTime);
    constexpr qint64 TicksTo1970 = 116444736000000000LL;
    return QDateTime::fromMSecsSinceEpoch((ticks - TicksTo1970) / 10000, Qt::UTC);
}

struct CertificateFree
{
    void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

// The signer's certificate as the signature's stores hold it.
Certificate namedSigner(CRYPT_PROVIDER_DATA *provider, CRYPT_PROVIDER_SGNR *signer)
{
    if (!provider || !signer || !signer->psSigner)
        return nullptr;
    CERT_INFO wanted{};
    wanted.Issuer = signer->psSigner->Issuer;
    wanted.SerialNumber = signer->psSigner->SerialNumber;
    for (DWORD i = 0; i < provider->chStores; ++i) {
        if (PCCERT_CONTEXT found = CertGetSubjectCertificateFromStore(
                provider->pahStores[i], X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, &wanted))
            return Certificate(found);
    }
    return nullptr;
}

QByteArray encodedOf(PCCERT_CONTEXT certificate)
{
    return QByteArray(reinterpret_cast<const char *>(certificate->pbCertEncoded),
                      int(certificate->cbCertEncoded));
}

// When roots are given for timestamps (or, without them, for signers): why the timestamp
// authority's chain does not end in one of them; empty when it does.
QString timestampRootFault(CRYPT_PROVIDER_SGNR *signer, const SignatureCheck &check)
{
    const QList<QByteArray> roots =
        certificatesOf(check.timestampRoots.isEmpty() ? check.trustedRoots : check.timestampRoots);
    if (roots.isEmpty())
        return {};
    const CRYPT_PROVIDER_SGNR &authority = signer->pasCounterSigners[0];
    const PCCERT_CHAIN_CONTEXT chain = authority.pChainContext;
    const CERT_SIMPLE_CHAIN *simple =
        chain && chain->cChain > 0 ? chain->rgpChain[chain->cChain - 1] : nullptr;
    if (!simple || simple->cElement == 0 ||
        !roots.contains(encodedOf(simple->rgpElement[simple->cElement - 1]->pCertContext)))
        return QStringLiteral("the timestamp's chain does not end in a trusted root");
    return {};
}

// What the system's answers say, in the causes the other systems give.
enum class Fault
{
    None,
    Unreadable,
    SignatureValue,
    Expired,
    Untrusted,
    Usage,
    Other,
};

Fault faultOf(LONG status)
{
    switch (static_cast<HRESULT>(status)) {
    case S_OK:
        return Fault::None;
    case TRUST_E_NOSIGNATURE:
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
    case TRUST_E_PROVIDER_UNKNOWN:
    case CRYPT_E_ASN1_BADTAG:
    case CRYPT_E_BAD_ENCODE:
        return Fault::Unreadable;
    // The file's digest is known to match by then: what fails is the signer's signature.
    case TRUST_E_BAD_DIGEST:
    case TRUST_E_CERT_SIGNATURE: // Wine's answer to a signer's broken signature
    case NTE_BAD_SIGNATURE:
    case CRYPT_E_HASH_VALUE:
        return Fault::SignatureValue;
    case CERT_E_EXPIRED: // also a certificate not yet valid: Windows tells them apart nowhere
        return Fault::Expired;
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_UNTRUSTEDTESTROOT:
    case CERT_E_CHAINING:
    case TRUST_E_EXPLICIT_DISTRUST:
    case CERT_E_UNTRUSTEDCA:
        return Fault::Untrusted;
    case CERT_E_WRONG_USAGE:
    case CERT_E_PURPOSE:
        return Fault::Usage;
    default:
        return Fault::Other;
    }
}

QString causeOf(Fault fault, LONG status, bool stamped)
{
    switch (fault) {
    case Fault::None:
        return {};
    case Fault::Unreadable:
        return QStringLiteral("the signature cannot be read");
    case Fault::SignatureValue:
        return QStringLiteral("the signer's signature does not verify");
    case Fault::Expired:
        return stamped ? QStringLiteral("the certificate had expired when it was signed")
                       : QStringLiteral("the certificate has expired, and the signature has no "
                                        "timestamp");
    case Fault::Untrusted:
        return QStringLiteral("the chain does not end in a trusted root");
    case Fault::Usage:
        return QStringLiteral("the certificate is not for code signing");
    case Fault::Other:
        break;
    }
    return QStringLiteral("the signature does not verify (0x%1)")
        .arg(quint32(status), 8, 16, QLatin1Char('0'));
}

// WinVerifyTrust's state, released with the check.
class TrustState
{
public:
    TrustState(const PackageFile &file)
        : m_path(file.path.toStdWString()), m_action(WINTRUST_ACTION_GENERIC_VERIFY_V2)
    {
        m_file.cbStruct = sizeof m_file;
        m_file.pcwszFilePath = m_path.c_str();
        m_file.hFile = file.handle;
        m_data.cbStruct = sizeof m_data;
        m_data.dwUIChoice = WTD_UI_NONE;
        m_data.fdwRevocationChecks = WTD_REVOKE_NONE;
        m_data.dwUnionChoice = WTD_CHOICE_FILE;
        m_data.pFile = &m_file;
        m_data.dwStateAction = WTD_STATEACTION_VERIFY;
        m_data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
    }
    ~TrustState()
    {
        if (m_data.hWVTStateData) {
            m_data.dwStateAction = WTD_STATEACTION_CLOSE;
            WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &m_action, &m_data);
        }
    }
    TrustState(const TrustState &) = delete;
    TrustState &operator=(const TrustState &) = delete;

    LONG verify()
    {
        return WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &m_action, &m_data);
    }
    CRYPT_PROVIDER_DATA *provider() const
    {
        return m_data.hWVTStateData ? WTHelperProvDataFromStateData(m_data.hWVTStateData) : nullptr;
    }

private:
    std::wstring m_path;
    GUID m_action;
    WINTRUST_FILE_INFO m_file{};
    WINTRUST_DATA m_data{};
};

SignatureVerdict verifySignature(const PeDigest &file, const SignatureCheck &check,
                                 const PackageFile &onDisk)
{
    SignatureVerdict verdict;
    const SignedContent content = ReadSignedContent(file.certificateTable());
    if (!content.read())
        return refused(verdict, content.cause);
    // Compared here rather than left to the system: this is the digest of the very bytes that
    // were written, and the cause is then the same on every system, whatever code the system
    // gives (Wine says TRUST_E_BAD_DIGEST).
    if (file.digest(content.algorithm) != content.digest)
        return refused(verdict, QStringLiteral("the signature does not match the file"));
    if (content.certificates > MaxCertificates)
        return refused(
            verdict,
            QStringLiteral("the signature holds more than %1 certificates").arg(MaxCertificates));

    const QList<QByteArray> roots = certificatesOf(check.trustedRoots);
    if (!check.trustedRoots.isEmpty() && roots.isEmpty())
        return refused(verdict, QStringLiteral("no trusted root could be read"));
    if (onDisk.path.isEmpty())
        return refused(verdict, QStringLiteral("the file is not there to be checked"));

    TrustState state(onDisk);
    const LONG status = state.verify();
    CRYPT_PROVIDER_DATA *provider = state.provider();
    if (provider && provider->csSigners > 1)
        return refused(verdict, QStringLiteral("the signature does not have exactly one signer"));
    CRYPT_PROVIDER_SGNR *signer =
        provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    PCCERT_CHAIN_CONTEXT chain = signer ? signer->pChainContext : nullptr;
    const CERT_SIMPLE_CHAIN *simple =
        chain && chain->cChain > 0 ? chain->rgpChain[chain->cChain - 1] : nullptr;
    const CERT_SIMPLE_CHAIN *first = chain && chain->cChain > 0 ? chain->rgpChain[0] : nullptr;
    PCCERT_CONTEXT leaf =
        first && first->cElement > 0 ? first->rgpElement[0]->pCertContext : nullptr;
    if (!leaf && signer && signer->csCertChain > 0)
        leaf = WTHelperGetProvCertFromChain(signer, 0)->pCert;
    // Without a chain (the signature failed before it was built) the signer is still named: its
    // certificate is found in the signature by issuer and serial number.
    const Certificate named = leaf ? nullptr : namedSigner(provider, signer);
    if (PCCERT_CONTEXT subject = leaf ? leaf : named.get()) {
        verdict.subject = fieldsOf(subject);
        verdict.signerName = SignerRule::displayName(verdict.subject);
    }
    // The signer signs its attributes, not the content read above: Wine's WinVerifyTrust does
    // not compare their digest with it, and would take a signature that names another program's
    // digest. Refused here, the signer named, whatever the system answered.
    if (!content.signerFault.isEmpty())
        return refused(verdict, content.signerFault);
    const bool stamped = signer && signer->csCounterSigners > 0;
    if (stamped)
        verdict.timestamp = timeOf(signer->sftVerifyAsOf);

    // A certificate the system refuses for what ChainPolicy also checks (its usage, its key, its
    // signature's digest) is refused below in ChainPolicy's words, as on other systems.
    Fault fault = faultOf(status);
    if (fault != Fault::None && fault != Fault::Untrusted && fault != Fault::Usage &&
        fault != Fault::Other)
        return refused(verdict, causeOf(fault, status, stamped));
    if (!leaf || !simple || simple->cElement == 0)
        return refused(verdict, fault == Fault::Usage || fault == Fault::Other
                                    ? causeOf(fault, status, stamped)
                                    : QStringLiteral("the signer's certificate is missing"));

    // The chain's root: one of those given, when they are; else WinVerifyTrust's verdict on it
    // stands.
    const QByteArray root = encodedOf(simple->rgpElement[simple->cElement - 1]->pCertContext);
    const bool rootGiven = roots.contains(root);
    if (!roots.isEmpty() && !rootGiven)
        return refused(verdict, causeOf(Fault::Untrusted, status, stamped));
    if (roots.isEmpty() && fault == Fault::Untrusted)
        return refused(verdict, causeOf(fault, status, stamped));
    if (stamped) {
        const QString timestampFault = timestampRootFault(signer, check);
        if (!timestampFault.isEmpty())
            return refused(verdict, timestampFault);
    }
    const QString policyFault = ChainPolicyFault(policyFacts(simple));
    if (!policyFault.isEmpty())
        return refused(verdict, policyFault);
    if (fault != Fault::None && fault != Fault::Untrusted)
        return refused(verdict, causeOf(fault, status, stamped));

    // The Authenticode policy on that same chain: validity, usage and, for system roots, trust.
    CERT_CHAIN_POLICY_PARA para{};
    para.cbSize = sizeof para;
    if (rootGiven)
        para.dwFlags = CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG;
    CERT_CHAIN_POLICY_STATUS policy{};
    policy.cbSize = sizeof policy;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, chain, &para, &policy))
        return refused(verdict, causeOf(Fault::Other, LONG(GetLastError()), stamped));
    fault = faultOf(LONG(policy.dwError));
    if (fault != Fault::None)
        return refused(verdict, causeOf(fault, LONG(policy.dwError), stamped));
    if (!forCodeSigning(leaf))
        return refused(verdict, causeOf(Fault::Usage, status, stamped));

    const QString mismatch = SignerRule::mismatch(check.signer, verdict.subject);
    if (!mismatch.isEmpty())
        return refused(verdict, mismatch);
    verdict.kind = SignatureVerdict::Kind::Accepted;
    return verdict;
}

} // namespace

SignatureVerdict VerifyPackageSignature(const PeDigest &file, const SignatureCheck &check,
                                        const PackageFile &onDisk)
{
    if (std::optional<SignatureVerdict> verdict = VerdictWithoutSignature(file, check))
        return *verdict;
    return verifySignature(file, check, onDisk);
}
