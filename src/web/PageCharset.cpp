#include "PageCharset.h"

#include "platform/CodePage936.h"
#include "updateinfo/DecodeInfoPage.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// The value of a charset parameter in a Content-Type header or in a meta tag.
QByteArray charsetIn(const QByteArray &text)
{
    static const QRegularExpression charset(
        QStringLiteral("charset\\s*=\\s*[\"']?([A-Za-z0-9_.:\\-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = charset.match(QString::fromLatin1(text));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

} // namespace

QByteArray DeclaredCharset(const QByteArray &contentType, const QByteArray &body)
{
    const QByteArray fromHeader = charsetIn(contentType);
    // A meta tag that names the character set sits near the top of a page.
    return fromHeader.isEmpty() ? charsetIn(body.left(1024)) : fromHeader;
}

QString DecodeWebPage(const QByteArray &body, const QByteArray &contentType)
{
    const QByteArray name = DeclaredCharset(contentType, body);
    // The site's own code page by any of its names is read as the update page is, the same on
    // every system: Qt has no decoder for it on Windows, and elsewhere "GBK" and "GB2312" would
    // pick decoders that differ from Windows in a few bytes (0x80).
    if (IsCodePage936Name(name))
        return DecodeCodePage936(body);
    if (!name.isEmpty()) {
        QStringDecoder decoder(name.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    // The notes pages come from the same site as the update page, in the same code page.
    return DecodeInfoPage(body);
}
