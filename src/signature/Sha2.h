#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <memory>

// One SHA-2 hash (SHA-256, SHA-384 or SHA-512) fed in pieces, on the system's own cryptography:
// OpenSSL's libcrypto on Linux, CNG (bcrypt) on Windows. PeDigest runs three of these over every
// byte of a package, so they are the only hashing the signature does on the file's bytes.
//
// Not thread-safe; one thread at a time.
class Sha2
{
public:
    // A hash of SHA-256, SHA-384 or SHA-512, ready for add(). It fails (ok() is false) for any
    // other algorithm, or when the system cannot give one.
    explicit Sha2(QCryptographicHash::Algorithm algorithm);
    ~Sha2();
    Sha2(const Sha2 &) = delete;
    Sha2 &operator=(const Sha2 &) = delete;

    QCryptographicHash::Algorithm algorithm() const { return m_algorithm; }
    // False once the hash failed (at its start, or in add()): result() is then empty.
    bool ok() const;
    void add(const char *data, qint64 size);
    // The hash of everything added; empty when it failed. Once: the hash is used up.
    QByteArray result();

private:
    struct Context;
    QCryptographicHash::Algorithm m_algorithm;
    std::unique_ptr<Context> m_context;
};
