#pragma once

#include "signature/PackageSignature.h"

#include <QString>
#include <functional>

// The signer a package keeps when the build fixes none: the first validly signed package of a
// name leaves its signer's organisation (O) and country (C) in a file of the user's
// configuration, and every later package of that name must be signed by a certificate with
// exactly those O and C fields. The file is plain text that a person can read and edit:
//
//     # comment lines and blank lines are ignored
//     [Xav2009.exe]
//     C=CN
//     O=Quarvo Test Ltd
//
// Why O and C: a code-signing authority checks the organisation named in O, in the country
// named in C, before it issues the certificate, and a maker's renewals keep both whatever their
// key, their CN or their address (ST, L, which change when a maker moves). A certificate without
// an O names a person, not a maker, and carries nothing another cannot also get: its signer is
// not kept, and the line says so. Every O and every C of the certificate is kept, in its order,
// as written (an empty one, two of them, spaces at either end), and they compare exactly: a
// certificate that adds, drops or changes one is another signer.
//
// The file is read strictly: one that exists but cannot be read or understood (a folder, a
// device, an unreadable or damaged file, a field with no package) refuses every package with a
// cause that names it and says how to repair or forget it; it never counts as "nothing kept".
// An empty file (or one of comments alone) keeps nothing: deleting a package's block forgets
// its signer, deleting everything forgets them all. It is written whole, through a temporary
// renamed over it (a link there is replaced, never written through), readable by its owner
// alone. Values are written with "\\" for a backslash and "\x{HEX}" for a control character,
// a line separator and a space at either end, so that every name reads back as it was.
class KeptSigner
{
public:
    // What placing a package decided.
    struct Placing
    {
        enum class Kind
        {
            Refused,  // not put in place: `text` is the cause
            Held,     // signed by the signer kept for it; put in place
            Kept,     // its signer is now kept; put in place
            NotKept,  // signed, put in place, but its signer could not be kept: `text` says why
            Unsigned, // unsigned and no signer kept for it; put in place
            NotPlaced // `rename` failed (`text`: the system's words); nothing was kept
        };
        Kind kind = Kind::Refused;
        QString text;
    };

    // The signers kept in `file` (a path; its folder is made when a signer is first kept).
    // An empty path: the system names no configuration folder, and nothing can be kept.
    explicit KeptSigner(const QString &file);
    // Where the user's configuration keeps them: $XDG_CONFIG_HOME/norvel-dl/signers
    // (~/.config/norvel-dl/signers) on Linux, %LOCALAPPDATA%\norvel-dl\signers on Windows.
    static QString userFile();
    QString file() const { return m_file; }

    // Decides whether the package saved as `name`, found to be `verdict` (Accepted or Unsigned)
    // by a check that required no signer, is put in place, and calls `rename` to put it there
    // (it returns 0 or the system's error number; it is called at most once, and not for a
    // refusal). Reads the file, and writes it when a signer is first kept, with a lock held
    // (file + ".lock") from before the read to after the write, so that runs at once agree: a
    // package whose download began before another run kept a signer is held to that signer.
    // Where the lock cannot be made (a read-only folder) the file is read without it. Blocks
    // for the file system and at most ten seconds for another run's lock: call it on the save's
    // thread, not on the UI thread.
    Placing place(const QString &name, const SignatureVerdict &verdict,
                  const std::function<int()> &rename) const;

    // The O and C fields kept for `name` (empty when none). False, with *problem, when the
    // file cannot be read or understood.
    bool kept(const QString &name, SubjectFields *fields, QString *problem) const;

private:
    QString m_file;
};
