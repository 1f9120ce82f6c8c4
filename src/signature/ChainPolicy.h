#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// What the chain policy needs to know of one certificate of a signer's chain, as each system's
// reader of certificates finds it.
struct ChainCertificate
{
    // The algorithm its issuer signed it with, as a dotted object identifier.
    QByteArray signatureAlgorithm;
    // Its public key's algorithm, as a dotted object identifier, and the key's size in bits
    // (an EC key's: its curve's).
    QByteArray keyAlgorithm;
    int keyBits = 0;
    // Whether its key usage allows digital signatures; none without a key usage.
    std::optional<bool> digitalSignature;
    // Whether its basic constraints say it is a certificate authority.
    bool authority = false;
    // Whether its extended key usage allows code signing (or any usage); none without one.
    std::optional<bool> codeSigning;
};

// The signer's chain as strict as Windows' Authenticode policy, the same on every system: no
// certificate signed with MD2, MD4, MD5 or SHA-1 (the root's signature on itself aside: the root
// is trusted as it is); RSA keys of 2048 bits or more, EC keys of 256 or more; the signer's key
// usage, where it has one, allows digital signatures; the signer is no certificate authority;
// every certificate's extended key usage, where it has one, allows code signing (or any usage).
//
// chain: the signer's certificate first, the root last. Empty when the chain keeps the policy;
// else why not ("the signer's certificate has a 1024-bit RSA key, fewer than 2048"). Pure.
QString ChainPolicyFault(const QList<ChainCertificate> &chain);
