#include "DecodeInfoPage.h"

#include "platform/CodePage936.h"

// The pages are written for simplified-Chinese Windows. Reading them in the system's ANSI code
// page would garble them on any other Windows (English, German, Japanese...) and the markers
// would never be found, so the code page is fixed here rather than taken from the system.
QString DecodeInfoPage(QByteArrayView bytes)
{
    return DecodeCodePage936(bytes);
}

bool InfoPageDecoderAvailable()
{
    return CodePage936Available();
}
