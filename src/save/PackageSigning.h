#pragma once

#include "AppConfig.h"
#include "KeptSigner.h"
#include "signature/PackageSignature.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class SaveSink;

// Which signer a package must have, for the window and the command line alike: the signer fixed
// when the program was built (AppConfig::packageSigner) when there is one; else the signer the
// first validly signed package of that name left kept in the user's configuration
// (KeptSigner); else any signer whose chain verifies, and an unsigned package is put in place
// (its verdict says Unsigned). Once a package name keeps a signer, an unsigned package or
// another signer is refused. A broken signature is refused always. Only packages are checked
// (isPackage()), not the update page.
//
// The signer is decided at the moment the package is put in place, on the save's thread, after
// its signature and chain were checked: a kept signer is read (and first written) then, under
// KeptSigner's lock.
class PackageSigning
{
public:
    // What became of a package that was put in place.
    struct Placed
    {
        SignatureVerdict verdict; // Accepted or Unsigned
        // What the line that tells of it adds after the signer: where the signer is kept
        // ("kept for Xav2009.exe in /home/ann/.config/norvel-dl/signers"), or why it could not
        // be ("not kept: ..."); empty with a signer fixed at build time or none signed.
        QString keeping;
    };

    // fixedSigner as SignerRule::parse() reads it (empty: each name keeps its first signer;
    // text it cannot read refuses every package); roots as PEM (empty: the system's);
    // keptFile: the file that keeps the signers (empty: KeptSigner::userFile()).
    PackageSigning(const QString &fixedSigner = QString(), const QByteArray &roots = QByteArray(),
                   const QString &keptFile = QString());

    // The signing the configuration fixes: its signer, its roots and its timestamp roots.
    static PackageSigning of(const AppConfig &config);
    // The roots a timestamp authority's chain must end in, as PEM (empty: the signer's roots).
    void setTimestampRoots(const QByteArray &roots) { m_timestampRoots = roots; }

    // Whether a file saved under this name is a package whose signature is checked: a Windows
    // program (".exe", in any case).
    static bool isPackage(const QString &name);
    // The signers kept when none is fixed.
    const KeptSigner &keptSigner() const { return m_kept; }

    // A sink for `name` in `folder` (SaveSink): for a package, its signature and chain are
    // checked before it is put in place, and its signer is decided around the rename (the one
    // fixed, else the one kept, which a first signed package keeps); `placed`, when given, then
    // receives what became of it, before the sink's other receivers hear of the commit.
    std::unique_ptr<SaveSink> makeSink(const QString &folder, const QString &name,
                                       std::function<void(const Placed &)> placed = nullptr) const;

private:
    KeptSigner::Placing placeUnderFixedSigner(const SignatureVerdict &verdict,
                                              const std::function<int()> &rename) const;

    QString m_fixedSigner;
    QByteArray m_roots;
    QByteArray m_timestampRoots;
    KeptSigner m_kept;
};

// The words a line gives a package that was put in place, after its size: "signed by Quarvo
// Test Ltd", with where its signer is kept or why not, or "unsigned". The signer's name is told as
// SignerRule::safeName() tells it.
QString SignerText(const PackageSigning::Placed &placed);
