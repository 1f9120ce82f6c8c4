/*
 * Implements Sha2 on Windows CNG. The constructor opens a provider for the named algorithm, reads
 * its hash length and creates a hash object. add() feeds data to that object, and result()
 * finishes it into a buffer of that length. Context owns both handles, and any failing call closes
 * them, so a null hash handle is the one sign of failure that ok(), add() and result() test.
 */
#include "Sha2.h"

#include <qt_windows.h>
// after windows.h, which it needs
#include <bcrypt.h>

// Sha2 on CNG's hashes (Windows): an algorithm provider per hash, which is cheap next to the
// megabytes a package brings.

namespace {

const wchar_t *algorithmId(QCryptographicHash::Algorithm algorithm)
{
    switch (algorithm) {
    case QCryptographicHash::Sha256:
        return BCRYPT_SHA256_ALGORITHM;
    case QCryptographicHash::Sha384:
        return BCRYPT_SHA384_ALGORITHM;
    case QCryptographicHash::Sha512:
        return BCRYPT_SHA512_ALGORITHM;
    default:
        return nullptr;
    }
}

// NT_SUCCESS's rule: success and informational statuses are non-negative, and warnings and errors
// are negative.
bool succeeded(NTSTATUS status)
{
    return status >= 0;
}

} // namespace

struct Sha2::Context
{
    BCRYPT_ALG_HANDLE provider = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ULONG length = 0;

    // Destroys the hash before the provider it was created from; nulling both makes a second
    // close() (result() and then the destructor) do nothing.
    void close()
    {
        if (hash)
            BCryptDestroyHash(hash);
        if (provider)
            BCryptCloseAlgorithmProvider(provider, 0);
        hash = nullptr;
        provider = nullptr;
    }
    ~Context() { close(); }
};

Sha2::Sha2(QCryptographicHash::Algorithm algorithm)
    : m_algorithm(algorithm), m_context(std::make_unique<Context>())
{
    const wchar_t *id = algorithmId(algorithm);
    Context &c = *m_context;
    ULONG written = 0;
    // The hash object's memory is CNG's own (a null buffer), as Windows 7 and later allow.
    if (!id || !succeeded(BCryptOpenAlgorithmProvider(&c.provider, id, nullptr, 0)) ||
        !succeeded(BCryptGetProperty(c.provider, BCRYPT_HASH_LENGTH,
                                     reinterpret_cast<PUCHAR>(&c.length), sizeof c.length, &written,
                                     0)) ||
        !succeeded(BCryptCreateHash(c.provider, &c.hash, nullptr, 0, nullptr, 0, 0)))
        c.close();
}

Sha2::~Sha2() = default;

bool Sha2::ok() const
{
    return m_context->hash != nullptr;
}

void Sha2::add(const char *data, qint64 size)
{
    Context &c = *m_context;
    while (c.hash && size > 0) {
        // BCryptHashData takes a ULONG length, so a large buffer goes in pieces of at most 1 GiB:
        // 3 GiB takes three calls. After a failing call, close() nulls the hash and the loop
        // stops.
        const ULONG part = size > (1 << 30) ? ULONG(1 << 30) : ULONG(size);
        if (!succeeded(BCryptHashData(c.hash, reinterpret_cast<PUCHAR>(const_cast<char *>(data)),
                                      part, 0)))
            c.close();
        data += part;
        size -= part;
    }
}

QByteArray Sha2::result()
{
    Context &c = *m_context;
    QByteArray out;
    if (c.hash) {
        out.resize(qsizetype(c.length));
        if (!succeeded(BCryptFinishHash(c.hash, reinterpret_cast<PUCHAR>(out.data()), c.length, 0)))
            out.clear();
    }
    // Closing even after a successful finish makes result() once-only: ok() is then false and a
    // later result() is empty.
    c.close();
    return out;
}
