#include "PackageSigning.h"

#include "SaveSink.h"

PackageSigning::PackageSigning(const QString &fixedSigner, const QByteArray &roots,
                               const QString &keptFile)
    : m_fixedSigner(fixedSigner.trimmed()), m_roots(roots),
      m_kept(keptFile.isEmpty() ? KeptSigner::userFile() : keptFile)
{}

PackageSigning PackageSigning::of(const AppConfig &config)
{
    PackageSigning signing(config.packageSigner, config.packageSignerRoots);
    signing.setTimestampRoots(config.packageTimestampRoots);
    return signing;
}

bool PackageSigning::isPackage(const QString &name)
{
    return name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive);
}

KeptSigner::Placing PackageSigning::placeUnderFixedSigner(const SignatureVerdict &verdict,
                                                          const std::function<int()> &rename) const
{
    using Kind = KeptSigner::Placing::Kind;
    const QString where = QStringLiteral("the signer built into this program");
    const std::optional<SubjectFields> rule = SignerRule::parse(m_fixedSigner);
    // A signer fixed in words the rule cannot read refuses every package rather than none.
    if (!rule || rule->isEmpty()) {
        return {Kind::Refused, QStringLiteral("%1 cannot be read: %2")
                                   .arg(where, SignerRule::safeName(m_fixedSigner))};
    }
    if (!verdict.accepted()) {
        return {
            Kind::Refused,
            QStringLiteral("no signature; %1 is %2").arg(SignerRule::displayName(*rule), where)};
    }
    const QString mismatch = SignerRule::mismatch(*rule, verdict.subject);
    if (!mismatch.isEmpty())
        return {Kind::Refused, QStringLiteral("%1 (%2)").arg(mismatch, where)};
    if (const int error = rename())
        return {Kind::NotPlaced, qt_error_string(error)};
    return {Kind::Held, QString()};
}

std::unique_ptr<SaveSink> PackageSigning::makeSink(const QString &folder, const QString &name,
                                                   std::function<void(const Placed &)> placed) const
{
    auto sink = std::make_unique<SaveSink>(folder, name);
    if (!isPackage(name))
        return sink;
    // The chain is checked against the roots; which signer it must end in is decided at the
    // rename, where a kept signer is read under its lock.
    SignatureCheck check;
    check.trustedRoots = m_roots;
    check.timestampRoots = m_timestampRoots;
    sink->setSignatureCheck(check);
    // Written on the save's thread before committed() is posted, read after it.
    auto outcome = std::make_shared<KeptSigner::Placing>();
    sink->setPlacingRule([signing = *this, name, outcome](const SignatureVerdict &verdict,
                                                          const std::function<int()> &rename) {
        *outcome = signing.m_fixedSigner.isEmpty() ? signing.m_kept.place(name, verdict, rename)
                                                   : signing.placeUnderFixedSigner(verdict, rename);
        return outcome->kind == KeptSigner::Placing::Kind::Refused ? outcome->text : QString();
    });
    // Connected before the transfer's own connection: the sink is still there while this runs.
    SaveSink *raw = sink.get();
    QObject::connect(
        raw, &DownloadSink::committed, raw, [raw, outcome, placed = std::move(placed)](bool ok) {
            if (!ok || !placed)
                return;
            using Kind = KeptSigner::Placing::Kind;
            const bool keeping = outcome->kind == Kind::Held || outcome->kind == Kind::Kept ||
                                 outcome->kind == Kind::NotKept;
            placed({raw->signatureVerdict(), keeping ? outcome->text : QString()});
        });
    return sink;
}

QString SignerText(const PackageSigning::Placed &placed)
{
    if (!placed.verdict.accepted())
        return QStringLiteral("unsigned");
    // The name is told safely already (SignerRule::displayName()).
    QString text = QStringLiteral("signed by ") + placed.verdict.signerName;
    if (!placed.keeping.isEmpty())
        text += QStringLiteral(", ") + placed.keeping;
    return text;
}
