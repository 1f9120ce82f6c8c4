#pragma once

#include "AppConfig.h"
#include "signature/PackageSignature.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class SaveSink;

// Which signer a package must have, for the window and the command line alike: the signer fixed
// when the program was built (AppConfig::packageSigner) when there is one; else the signer the
// first validly signed package of that name left pinned in the user's configuration; else any
// signer whose chain verifies, and an unsigned package is put in place (its verdict says
// Unsigned). Once a package name has a pin, an unsigned package or another signer is refused. A
// broken signature is refused always. Only packages are checked (isPackage()), not the update
// page.
//
// The pins are kept with QSettings in an INI file: by default the user's configuration
// ($XDG_CONFIG_HOME/norvel-dl/norvel-dl.ini on Linux, %APPDATA%\norvel-dl\ on Windows).
class PackageSigning
{
public:
    // fixedSigner as SignerRule::parse() reads it (empty: pin on first use; text it cannot read
    // refuses every package); roots as PEM (empty: the system's); settingsFile: the INI file
    // that keeps the pins (empty: the user's configuration).
    PackageSigning(const QString &fixedSigner = QString(), const QByteArray &roots = QByteArray(),
                   const QString &settingsFile = QString());

    // The signing the configuration fixes: its signer, its roots and its timestamp roots.
    static PackageSigning of(const AppConfig &config);
    // The roots a timestamp authority's chain must end in, as PEM (empty: the signer's roots).
    void setTimestampRoots(const QByteArray &roots) { m_timestampRoots = roots; }

    // Whether a file saved under this name is a package whose signature is checked: a Windows
    // program (".exe", in any case).
    static bool isPackage(const QString &name);
    // The check for the package saved as `name`.
    SignatureCheck checkFor(const QString &name) const;
    // After the package `name` was put in place with `verdict`: pins the signer's subject
    // fields (SignerRule::pinnedFields) when no signer is fixed and none is pinned for that name
    // yet, and the verdict is Accepted. Returns whether it pinned.
    bool pinAfter(const QString &name, const SignatureVerdict &verdict) const;
    // The subject fields pinned for `name`, as SignerRule::text() writes them; empty when none.
    QString pinned(const QString &name) const;

    // A sink for `name` in `folder` (SaveSink): for a package, its signature is checked with
    // checkFor(name) and its signer pinned (pinAfter()) once it is in place; `placed`, when
    // given, then receives the verdict (Accepted or Unsigned), before the sink's other
    // receivers hear of the commit.
    std::unique_ptr<SaveSink>
    makeSink(const QString &folder, const QString &name,
             std::function<void(const SignatureVerdict &)> placed = nullptr) const;

private:
    QString m_fixedSigner;
    QByteArray m_roots;
    QByteArray m_timestampRoots;
    QString m_settingsFile;
};
