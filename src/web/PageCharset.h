#pragma once

#include <QByteArray>
#include <QString>

// The character set a fetched page declares: the charset parameter of its Content-Type header,
// else one in a meta tag within the first 1024 bytes of the body; empty when it declares none.
// The name is returned as written.
QByteArray DeclaredCharset(const QByteArray &contentType, const QByteArray &body);

// A fetched page's text in the character set it declares, or, when it declares none or one
// that has no decoder here, the way the update page is read (DecodeInfoPage: code page 936).
QString DecodeWebPage(const QByteArray &body, const QByteArray &contentType);
