#include "VerdictWithoutSignature.h"

#include "PeDigest.h"

std::optional<SignatureVerdict> VerdictWithoutSignature(const PeDigest &file,
                                                        const SignatureCheck &check)
{
    SignatureVerdict verdict;
    const auto refused = [&verdict](const QString &cause) {
        verdict.kind = SignatureVerdict::Kind::Refused;
        verdict.cause = cause;
        return verdict;
    };
    // A file that is no program carries no signature: like an unsigned program, it is refused
    // only where a signer is required.
    const bool unsigned_ =
        file.refused() ? file.notAProgram() : file.finished() && !file.hasCertificateTable();
    if (unsigned_) {
        if (!check.signer.isEmpty())
            return refused(file.refused() ? file.cause() : QStringLiteral("no signature"));
        verdict.kind = SignatureVerdict::Kind::Unsigned;
        return verdict;
    }
    if (file.refused())
        return refused(file.cause());
    if (!file.finished())
        return refused(QStringLiteral("the file is not whole"));
    return std::nullopt;
}
