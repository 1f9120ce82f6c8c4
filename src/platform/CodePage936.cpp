#include "CodePage936.h"

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <QStringDecoder>
#include <QStringEncoder>
#endif

#ifdef Q_OS_WIN
namespace {

constexpr char16_t kReplacement = 0xfffd;

bool isLeadByte(unsigned char b)
{
    return b >= 0x81 && b <= 0xfe;
}

bool isTrailByte(unsigned char b)
{
    return b >= 0x40 && b <= 0xfe && b != 0x7f;
}

constexpr UINT kCodePage = 936;

// Converts a run that holds only whole characters in one call; false when Windows finds a byte
// or pair without a character in it.
bool convertRun(QByteArrayView run, QString *out)
{
    if (run.isEmpty())
        return true;
    const int size = int(run.size());
    const int length =
        MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, run.data(), size, nullptr, 0);
    if (length <= 0)
        return false;
    const qsizetype at = out->size();
    out->resize(at + length);
    MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, run.data(), size,
                        reinterpret_cast<wchar_t *>(out->data() + at), length);
    return true;
}

// The slow way for a run Windows refused as a whole: one character at a time.
void convertEach(QByteArrayView run, QString *out)
{
    for (qsizetype i = 0; i < run.size();) {
        const qsizetype width = isLeadByte(static_cast<unsigned char>(run[i])) ? 2 : 1;
        if (!convertRun(run.sliced(i, width), out))
            out->append(QChar(kReplacement));
        i += width;
    }
}

void appendRun(QByteArrayView run, QString *out)
{
    if (!convertRun(run, out))
        convertEach(run, out);
}

} // namespace
#endif

QString DecodeCodePage936(QByteArrayView bytes)
{
#ifdef Q_OS_WIN
    // MultiByteToWideChar on its own would turn a broken pair or a cut-off lead byte into
    // whatever its version of the table says; the pairs are found here first, so that every
    // system reads a damaged page alike: whole runs go to Windows in one call, a broken pair
    // becomes U+FFFD and its second byte is read afresh, a lead byte at the very end is dropped.
    QString text;
    text.reserve(bytes.size());
    qsizetype runStart = 0;
    qsizetype i = 0;
    while (i < bytes.size()) {
        if (!isLeadByte(static_cast<unsigned char>(bytes[i]))) {
            ++i;
            continue;
        }
        if (i + 1 < bytes.size() && isTrailByte(static_cast<unsigned char>(bytes[i + 1]))) {
            i += 2;
            continue;
        }
        appendRun(bytes.sliced(runStart, i - runStart), &text);
        if (i + 1 < bytes.size())
            text.append(QChar(kReplacement));
        runStart = ++i;
    }
    appendRun(bytes.sliced(runStart, i - runStart), &text);
    return text;
#else
    // Qt's ICU backend knows Microsoft's code page under this name (0x80 is the euro sign, as on
    // Windows); "GB18030" would reject 0x80. A single call with no flush: a lead byte at the very
    // end stays inside the decoder and goes away with it, so a page cut off mid-character loses
    // only that character.
    QStringDecoder decoder("windows-936");
    return decoder.isValid() ? decoder.decode(bytes) : QString();
#endif
}

QByteArray EncodeCodePage936(QStringView text)
{
#ifdef Q_OS_WIN
    if (text.isEmpty())
        return QByteArray();
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    const int size = int(text.size());
    const int length = WideCharToMultiByte(kCodePage, 0, wide, size, nullptr, 0, nullptr, nullptr);
    QByteArray bytes(qMax(length, 0), Qt::Uninitialized);
    if (length > 0)
        WideCharToMultiByte(kCodePage, 0, wide, size, bytes.data(), length, nullptr, nullptr);
    return bytes;
#else
    QStringEncoder encoder("windows-936");
    return encoder.isValid() ? QByteArray(encoder.encode(text)) : QByteArray();
#endif
}

bool CodePage936Available()
{
#ifdef Q_OS_WIN
    return IsValidCodePage(kCodePage) != 0;
#else
    return QStringDecoder("windows-936").isValid();
#endif
}

bool IsCodePage936Name(QByteArrayView name)
{
    static const char *const names[] = {"gbk",   "gb2312",     "cp936",   "windows-936",
                                        "x-gbk", "ms936",      "euc-cn",  "csgb2312",
                                        "936",   "gb_2312-80", "x-euc-cn"};
    for (const char *known : names) {
        if (name.compare(QByteArrayView(known), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
