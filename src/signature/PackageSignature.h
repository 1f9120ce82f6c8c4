#pragma once

#include "SignerRule.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class PeDigest;

// What a package's signature is checked against.
struct SignatureCheck
{
    // The signer's subject fields a package must have (SignerRule); none: any signer whose chain
    // verifies, and an unsigned package is not refused for that alone.
    SubjectFields signer;
    // The roots a signer's chain must end in, as PEM certificates; empty: the system's roots.
    QByteArray trustedRoots;
    // The roots a timestamp authority's chain must end in, as PEM certificates; empty: the same
    // as the signer's (trustedRoots).
    QByteArray timestampRoots;
    // The time a signature without a timestamp is checked at; invalid: the current time. On
    // Windows the system's check always uses the current time.
    QDateTime now;
};

// The file itself, for a check that reads it (Windows' WinVerifyTrust): its path and, where it
// is open without sharing (the save's temporary), a handle of it open for reading. Other systems
// check the digest alone and ignore it.
struct PackageFile
{
    QString path;
    void *handle = nullptr; // a HANDLE
};

// What the check found.
struct SignatureVerdict
{
    enum class Kind
    {
        Accepted, // a valid signature by a signer the check allows
        Unsigned, // no certificate table (or no program at all), and no signer required
        Refused,  // cause says why
    };
    Kind kind = Kind::Refused;
    // Refused: why, in a few English words for a log line and a tool tip ("the signature does
    // not match the file", "not signed by Quarvo Test Ltd; signed by Other Soft Ltd").
    QString cause;
    // Once the signer's certificate was found (also when refused for its chain or its name):
    // its subject, and the name a person knows it by (its O, else its CN).
    SubjectFields subject;
    QString signerName;
    // The time a verified RFC 3161 timestamp gives; invalid when there is none.
    QDateTime timestamp;

    bool accepted() const { return kind == Kind::Accepted; }
};

// Checks the Authenticode signature of a file whose bytes went through `file` (finished, or
// refused: its cause is then the verdict's, but a file that is no program counts as unsigned,
// see PeDigest::notAProgram()). In this order: the certificate table is one WIN_CERTIFICATE
// entry and nothing beside it (SignatureEntry), a PKCS#7 SignedData of SpcIndirectDataContent with
// exactly one signer; its digest is the file's, with SHA-256, SHA-384 or SHA-512 (weaker digests
// are refused); the signer's signature over its signed attributes; an RFC 3161 timestamp, when the
// signer carries one (its imprint is the signature value's hash; its authority's chain ends in a
// timestamp root and has the timeStamping usage); the signer's chain to a trusted root at the
// timestamp's time (else at check.now), with the codeSigning usage, and as strict as Windows'
// Authenticode policy (ChainPolicy); last the signer rule.
//
// The bytes are untrusted: every malformed, oversized or deeply nested structure is refused
// with a cause. A classic (PKCS#9) countersignature is not read: such a package is checked at
// check.now. Pure apart from reading the system's roots when none are given; safe on any thread.
//
// On Windows (PackageSignatureWin.cpp) the signature is the system's to verify, on `onDisk`,
// which must then be the file whose bytes went through `file`: WinVerifyTrust without a user
// interface, revocation check or network retrieval, then the Authenticode chain policy on the
// chain it built. The certificate table's entry is still read and the signed digest compared
// with `file`'s before anything else, the chain is held to ChainPolicy where the system's policy
// or Wine's lets a certificate pass, and when check.trustedRoots is given the chain's root must
// be one of them (a timestamp's: one of check.timestampRoots, else of check.trustedRoots). The
// causes are those above wherever the system tells them apart.
SignatureVerdict VerifyPackageSignature(const PeDigest &file, const SignatureCheck &check,
                                        const PackageFile &onDisk = PackageFile());
