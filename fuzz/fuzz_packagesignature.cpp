// Feeds arbitrary bytes to the package signature's check as if they were a downloaded package,
// in chunks of a size the input chooses, and checks that every input ends in a verdict that
// keeps the check's promises, and that the chunks do not change it.
#include "signature/PackageSignature.h"
#include "signature/PeDigest.h"
#include "signature/SignatureEntry.h"
#include "signature/SignedContent.h"

#include <QFile>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace {

const SignatureCheck &check()
{
    static const SignatureCheck made = [] {
        SignatureCheck c;
        c.signer = SignerRule::parse(QStringLiteral("C=CN, O=Quarvo Test Ltd")).value();
        QFile roots(QStringLiteral(NORVEL_FUZZ_ROOTS));
        if (roots.open(QIODevice::ReadOnly))
            c.trustedRoots = roots.readAll();
        assert(!c.trustedRoots.isEmpty());
        c.now = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
        return c;
    }();
    return made;
}

void feed(PeDigest &digest, const char *data, qint64 size, qint64 chunk)
{
    for (qint64 at = 0; at < size; at += chunk)
        digest.add(data + at, std::min(chunk, size - at));
    digest.finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte chooses the chunk size; the rest is the package (the seeds are the test's
    // fixtures with that byte before them).
    if (size < 1)
        return 0;
    const qint64 chunk = 1 + qint64(data[0]) * 7;
    const char *package = reinterpret_cast<const char *>(data + 1);
    const qint64 length = qint64(size - 1);

    PeDigest whole;
    feed(whole, package, length, length + 1);
    PeDigest chunked;
    feed(chunked, package, length, chunk);

    // The chunks change nothing.
    assert(whole.refused() == chunked.refused());
    assert(whole.cause() == chunked.cause());
    assert(whole.hasCertificateTable() == chunked.hasCertificateTable());
    assert(whole.certificateTable() == chunked.certificateTable());
    assert(whole.digest(QCryptographicHash::Sha256) == chunked.digest(QCryptographicHash::Sha256));
    assert(whole.certificateTable().size() <= PeDigest::MaxTableBytes);
    if (!whole.refused())
        assert(whole.size() == length && whole.digest(QCryptographicHash::Sha512).size() == 64);

    // One signature and nothing beside it: a table that is read is one WIN_CERTIFICATE whose
    // ContentInfo is followed by fewer than 8 bytes, all zero, to the table's end (a multiple
    // of 8), and nothing signed is read from a table that is not.
    const QByteArray table = chunked.certificateTable();
    const SignatureEntry entry = ReadSignatureEntry(table);
    if (entry.read()) {
        const qsizetype rest = table.size() - 8 - entry.contentInfo.size();
        assert(table.size() % 8 == 0 && rest >= 0 && rest < 8);
        assert(entry.contentInfo.data() == table.constData() + 8);
        for (qsizetype i = table.size() - rest; i < table.size(); ++i)
            assert(table.at(i) == '\0');
    } else {
        assert(!entry.cause.isEmpty());
    }

    // The signed digest as Windows' check reads it (SignedContent): a digest of its algorithm's
    // size, and the one OpenSSL found in any signature it accepts; never from a table that holds
    // more than one signature.
    const SignedContent content = ReadSignedContent(table);
    if (content.read())
        assert(entry.read() &&
               content.digest.size() == QCryptographicHash::hashLength(content.algorithm));
    else if (!entry.read())
        assert(content.cause == entry.cause);

    const SignatureVerdict verdict = VerifyPackageSignature(chunked, check());
    switch (verdict.kind) {
    case SignatureVerdict::Kind::Accepted:
        assert(chunked.hasCertificateTable() && verdict.cause.isEmpty());
        assert(SignerRule::matches(check().signer, verdict.subject));
        assert(entry.read() && content.read() && content.signerFault.isEmpty() &&
               content.digest == chunked.digest(content.algorithm));
        break;
    case SignatureVerdict::Kind::Unsigned:
        assert(false && "a signer is required: an unsigned package is refused");
        break;
    case SignatureVerdict::Kind::Refused:
        assert(!verdict.cause.isEmpty());
        break;
    }
    return 0;
}
