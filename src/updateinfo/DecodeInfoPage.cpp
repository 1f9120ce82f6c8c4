#include "DecodeInfoPage.h"

#include <QStringDecoder>

namespace {

QStringDecoder infoPageDecoder()
{
#ifdef Q_OS_WIN
    // The pages are written for simplified-Chinese Windows and read the way that system reads
    // its own text files.
    return QStringDecoder(QStringDecoder::System);
#else
    // There is no ANSI code page here. Qt's ICU backend knows Microsoft's code page 936 under
    // this name (0x80 is the euro sign, as on Windows); "GB18030" would reject 0x80.
    return QStringDecoder("windows-936");
#endif
}

} // namespace

QString DecodeInfoPage(QByteArrayView bytes)
{
    QStringDecoder decoder = infoPageDecoder();
    // An invalid decoder would hand back nothing useful; say so with an empty text rather
    // than guess at another code page.
    if (!decoder.isValid())
        return QString();
    // A single call with no flush: a lead byte at the very end stays inside the decoder and
    // goes away with it, so a page cut off mid-character loses only that character.
    return decoder.decode(bytes);
}

bool InfoPageDecoderAvailable()
{
    return infoPageDecoder().isValid();
}
