#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Code page 936 as Windows defines it (simplified Chinese, GBK; 0x80 is the euro sign), read and
// written the same way on every system, whatever the user's own code page or locale. Windows
// converts with its own tables (MultiByteToWideChar with 936), elsewhere Qt's ICU backend does.
// Pure: no state kept between calls.

// The bytes as text. Bytes that do not form a character become U+FFFD, the byte after a lead
// byte being read afresh when it cannot be a second byte; a lead byte cut off by the end of the
// data is dropped. Empty when there is no converter (CodePage936Available()).
QString DecodeCodePage936(QByteArrayView bytes);

// The text as bytes; a character the code page lacks is replaced. Empty when there is no
// converter.
QByteArray EncodeCodePage936(QStringView text);

// Whether the two above can convert here: false only on a Qt built without ICU outside Windows.
bool CodePage936Available();

// Whether a declared character set name (case ignored) means this code page or the subset of
// it a page may name: GBK, GB2312, CP936, windows-936 and their aliases.
bool IsCodePage936Name(QByteArrayView name);
