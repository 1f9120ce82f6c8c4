#include "PackageSigning.h"

#include "SaveSink.h"

#include <QSettings>

namespace {

QString keyOf(const QString &name)
{
    // Names compare without case on Windows, where the packages run: one pin per file there.
    return QStringLiteral("PackageSigners/") + name.toLower();
}

std::unique_ptr<QSettings> settingsAt(const QString &file)
{
    if (!file.isEmpty())
        return std::make_unique<QSettings>(file, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("norvel-dl"), QStringLiteral("norvel-dl"));
}

// A rule no certificate can meet: a signer fixed in words the rule cannot read refuses every
// package rather than none.
SubjectFields unreadableRule()
{
    return {{QStringLiteral("unreadable signer rule"), QStringLiteral("-")}};
}

} // namespace

PackageSigning::PackageSigning(const QString &fixedSigner, const QByteArray &roots,
                               const QString &settingsFile)
    : m_fixedSigner(fixedSigner.trimmed()), m_roots(roots), m_settingsFile(settingsFile)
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

QString PackageSigning::pinned(const QString &name) const
{
    return settingsAt(m_settingsFile)->value(keyOf(name)).toString();
}

SignatureCheck PackageSigning::checkFor(const QString &name) const
{
    SignatureCheck check;
    check.trustedRoots = m_roots;
    check.timestampRoots = m_timestampRoots;
    const QString rule = m_fixedSigner.isEmpty() ? pinned(name) : m_fixedSigner;
    if (!rule.isEmpty())
        check.signer = SignerRule::parse(rule).value_or(unreadableRule());
    return check;
}

bool PackageSigning::pinAfter(const QString &name, const SignatureVerdict &verdict) const
{
    if (!m_fixedSigner.isEmpty() || !verdict.accepted())
        return false;
    const SubjectFields fields = SignerRule::pinnedFields(verdict.subject);
    if (fields.isEmpty())
        return false;
    const std::unique_ptr<QSettings> settings = settingsAt(m_settingsFile);
    if (!settings->value(keyOf(name)).toString().isEmpty())
        return false;
    settings->setValue(keyOf(name), SignerRule::text(fields));
    settings->sync();
    return settings->status() == QSettings::NoError;
}

std::unique_ptr<SaveSink>
PackageSigning::makeSink(const QString &folder, const QString &name,
                         std::function<void(const SignatureVerdict &)> placed) const
{
    auto sink = std::make_unique<SaveSink>(folder, name);
    if (!isPackage(name))
        return sink;
    sink->setSignatureCheck(checkFor(name));
    // Connected before the transfer's own connection: the sink is still there while this runs.
    SaveSink *raw = sink.get();
    QObject::connect(raw, &DownloadSink::committed, raw,
                     [signing = *this, raw, name, placed = std::move(placed)](bool ok) {
                         if (!ok)
                             return;
                         signing.pinAfter(name, raw->signatureVerdict());
                         if (placed)
                             placed(raw->signatureVerdict());
                     });
    return sink;
}
