#pragma once

#include <QByteArrayView>
#include <QString>

// Turns the bytes of a saved update-information page into text. The pages are written in code
// page 936 (simplified Chinese, GBK) and are read in it on every system, whatever the user's own
// code page (see platform/CodePage936.h). Bytes that do not form a character become U+FFFD; a
// lead byte cut off by the end of the data is dropped. Pure: no files, no state kept between
// calls. Returns an empty text when no decoder for the code page is available (see
// InfoPageDecoderAvailable()).
QString DecodeInfoPage(QByteArrayView bytes);

// Whether DecodeInfoPage() has a decoder on this system. False only on a Qt built without
// ICU outside Windows.
bool InfoPageDecoderAvailable();
