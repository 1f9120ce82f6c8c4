#include "PageCharset.h"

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
    if (!name.isEmpty()) {
        QStringDecoder decoder(name.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    // The notes pages come from the same site as the update page, in the same code page.
    return DecodeInfoPage(body);
}
