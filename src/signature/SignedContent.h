#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

// What a package's signature says the program's digest is: the SpcIndirectDataContent that the
// one WIN_CERTIFICATE entry of its certificate table signs (SignatureEntry), read with a small DER
// reader of this program's own, the same on every system. The Windows check compares it with
// PeDigest's digest of the file itself rather than leave that to the system: the digest of the
// bytes that were written, and the same cause on every system.
//
// The one signer signs its attributes, not that content: whether the signer's messageDigest
// attribute is the hash of it is compared here too (Wine's WinVerifyTrust does not compare them).
// Otherwise only the path to the digest is read: the signature's own validity is the system's to
// judge.
//
// The bytes are untrusted: definite DER lengths that stay within their parent, nothing nested
// deeper than the path; anything else is refused with a cause.
struct SignedContent
{
    // Empty when the digest was read; else why not ("the signature cannot be read",
    // "the signature uses SHA1, weaker than SHA-256").
    QString cause;
    // SHA-256, SHA-384 or SHA-512, and the digest the signature gives, when read.
    QCryptographicHash::Algorithm algorithm = QCryptographicHash::Sha256;
    QByteArray digest;
    // How many certificates the signed data carries (its signer's chain, a timestamp authority's
    // is inside the timestamp).
    int certificates = 0;
    // Empty when the signature's one signer vouches for the content read: its messageDigest
    // attribute is the hash of the SpcIndirectDataContent SEQUENCE's contents (without its tag
    // and length, as Authenticode hashes it) with the signer's digest. Else why not ("the
    // signature does not match the file", "the signer uses SHA1, weaker than SHA-256"); such a
    // signature names a digest its signer never signed. Only set when the digest was read.
    QString signerFault;

    bool read() const { return cause.isEmpty(); }
};

// Reads the certificate table's one entry (refused with SignatureEntry's cause otherwise), whose
// PKCS#7 SignedData signs an SpcIndirectDataContent for a Windows program (SPC_PE_IMAGE_DATAOBJ)
// with a strong digest; and whether its one signer vouches for that content (signerFault).
SignedContent ReadSignedContent(const QByteArray &certificateTable);
