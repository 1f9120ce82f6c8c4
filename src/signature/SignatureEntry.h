#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The certificate table of a signed program holds one signature and nothing beside it: exactly
// one WIN_CERTIFICATE of revision 2.0 and type PKCS_SIGNED_DATA, whose length is 8 plus the DER
// length of its ContentInfo (or that rounded up to a multiple of 8, as signing tools write it),
// padded with zero bytes to a multiple of 8, and ending where the table ends (which ends the
// file, PeDigest sees to that). A second entry, bytes after the signed data inside the entry or
// after the entry inside the table, or padding that is not zero would ride along with the
// program unsigned: a program that reads a payload from its own end would run them.
//
// Read by this program's own code on every system, before OpenSSL or WinVerifyTrust sees the
// signature: the same refusal everywhere.
struct SignatureEntry
{
    // Empty when the entry is one signature and nothing beside it; else what was found
    // ("the certificate table holds a second entry after the signature").
    QString cause;
    // The DER of the ContentInfo (a view into the table given), when read.
    QByteArrayView contentInfo;

    bool read() const { return cause.isEmpty(); }
};

SignatureEntry ReadSignatureEntry(const QByteArray &certificateTable);
