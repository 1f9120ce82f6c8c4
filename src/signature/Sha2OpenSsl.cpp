/*
 * Implements Sha2 on OpenSSL's EVP digests. The constructor allocates a context and initializes it
 * with the algorithm's EVP_MD, add() updates it and result() finalizes it. A null context marks
 * failure at any step, and it is what ok() reports.
 */
#include "Sha2.h"

#include <openssl/evp.h>

// Sha2 on OpenSSL's EVP digests (Linux).

struct Sha2::Context
{
    struct Free
    {
        void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> md;
};

namespace {

const EVP_MD *mdOf(QCryptographicHash::Algorithm algorithm)
{
    switch (algorithm) {
    case QCryptographicHash::Sha256:
        return EVP_sha256();
    case QCryptographicHash::Sha384:
        return EVP_sha384();
    case QCryptographicHash::Sha512:
        return EVP_sha512();
    default:
        return nullptr;
    }
}

} // namespace

Sha2::Sha2(QCryptographicHash::Algorithm algorithm)
    : m_algorithm(algorithm), m_context(std::make_unique<Context>())
{
    const EVP_MD *md = mdOf(algorithm);
    // No context is allocated for an algorithm other than the three, so ok() is false from the
    // start.
    m_context->md.reset(md ? EVP_MD_CTX_new() : nullptr);
    if (m_context->md && EVP_DigestInit_ex(m_context->md.get(), md, nullptr) != 1)
        m_context->md.reset();
}

Sha2::~Sha2() = default;

bool Sha2::ok() const
{
    return m_context->md != nullptr;
}

void Sha2::add(const char *data, qint64 size)
{
    if (m_context->md && size > 0 && EVP_DigestUpdate(m_context->md.get(), data, size_t(size)) != 1)
        m_context->md.reset();
}

QByteArray Sha2::result()
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done = m_context->md && EVP_DigestFinal_ex(m_context->md.get(), out, &length) == 1;
    // The context is freed whether or not finalizing succeeded, so a second result() is empty.
    m_context->md.reset();
    if (!done)
        return {};
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}
