#include "NotesText.h"

#include <QStringList>

namespace {

// The references the maker's pages use, and the usual typographic ones. Anything rarer stays
// as written: a reader sees "&foo;" rather than a guess.
struct NamedReference
{
    QStringView name;
    char16_t character;
};
constexpr NamedReference NamedReferences[] = {
    {u"amp", u'&'},        {u"lt", u'<'},          {u"gt", u'>'},          {u"quot", u'"'},
    {u"apos", u'\''},      {u"nbsp", u'\u00a0'},   {u"copy", u'\u00a9'},   {u"reg", u'\u00ae'},
    {u"trade", u'\u2122'}, {u"middot", u'\u00b7'}, {u"hellip", u'\u2026'}, {u"mdash", u'\u2014'},
    {u"ndash", u'\u2013'}, {u"ldquo", u'\u201c'},  {u"rdquo", u'\u201d'},  {u"lsquo", u'\u2018'},
    {u"rsquo", u'\u2019'}, {u"times", u'\u00d7'},  {u"yen", u'\u00a5'},    {u"deg", u'\u00b0'},
    {u"laquo", u'\u00ab'}, {u"raquo", u'\u00bb'},  {u"bull", u'\u2022'},
};

// Elements that start and end a paragraph of their own.
constexpr QStringView BlockElements[] = {
    u"address", u"article", u"blockquote", u"br", u"center", u"dd",   u"div",  u"dl",
    u"dt",      u"footer",  u"form",       u"h1", u"h2",     u"h3",   u"h4",   u"h5",
    u"h6",      u"header",  u"hr",         u"li", u"ol",     u"p",    u"pre",  u"section",
    u"table",   u"td",      u"th",         u"tr", u"ul",     u"body", u"html", u"title",
};

bool isBlock(QStringView name)
{
    for (QStringView block : BlockElements) {
        if (name.compare(block, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The value of c as a digit in base 10 or 16 (ASCII digits and letters only), -1 if none.
int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (base == 16 && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (base == 16 && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool isHtmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Decodes the reference that starts at text[at] ('&'). Returns the number of units it takes,
// 0 when there is none there, and appends its character to out.
qsizetype decodeReference(QStringView text, qsizetype at, QString &out)
{
    const qsizetype n = text.size();
    qsizetype i = at + 1;
    if (i < n && text[i] == u'#') {
        ++i;
        const bool hex = i < n && (text[i] == u'x' || text[i] == u'X');
        if (hex)
            ++i;
        const qsizetype digitsFrom = i;
        char32_t value = 0;
        bool tooLarge = false;
        for (int digit; i < n && (digit = digitValue(text[i], hex ? 16 : 10)) >= 0; ++i) {
            value = value * (hex ? 16 : 10) + char32_t(digit);
            if (value > 0x10FFFF) {
                tooLarge = true;
                value = 0x110000; // stays out of range however many digits follow
            }
        }
        if (i == digitsFrom)
            return 0;
        if (i < n && text[i] == u';')
            ++i;
        if (tooLarge || value == 0 || QChar::isSurrogate(value))
            out += QChar(QChar::ReplacementCharacter);
        else
            out += QString::fromUcs4(&value, 1);
        return i - at;
    }
    const qsizetype nameFrom = i;
    while (i < n && text[i].isLetterOrNumber() && text[i].unicode() < 128)
        ++i;
    if (i == nameFrom || i >= n || text[i] != u';')
        return 0;
    const QStringView name = text.sliced(nameFrom, i - nameFrom);
    for (const NamedReference &ref : NamedReferences) {
        if (ref.name == name) {
            out += QChar(ref.character);
            return i + 1 - at;
        }
    }
    return 0;
}

// The end of the tag that starts at text[at] ('<'): the index after its '>', or the end of the
// text when it is cut off. Quoted attribute values may hold '>'.
qsizetype tagEnd(QStringView text, qsizetype at)
{
    QChar quote;
    for (qsizetype i = at + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i + 1;
        }
    }
    return text.size();
}

// The element name of a tag such as "<p class=x>" or "</P>", without the slash.
QStringView tagName(QStringView tag)
{
    qsizetype i = 1;
    if (i < tag.size() && tag[i] == u'/')
        ++i;
    const qsizetype from = i;
    while (i < tag.size() && tag[i].isLetterOrNumber())
        ++i;
    return tag.sliced(from, i - from);
}

bool startsTag(QStringView text, qsizetype at)
{
    if (at + 1 >= text.size())
        return false;
    const QChar next = text[at + 1];
    return (next.unicode() < 128 && next.isLetter()) || next == u'/' || next == u'!' ||
           next == u'?';
}

} // namespace

QString NotesAsPlainText(QStringView markup)
{
    QStringList lines;
    QString line;
    bool pendingSpace = false;
    auto endLine = [&] {
        // A no-break space is a plain space to a terminal; it is kept where collapsing would
        // have dropped an ordinary one, but not at the ends of a line.
        line.replace(QChar(0x00a0), u' ');
        line = line.trimmed();
        if (!line.isEmpty())
            lines.append(line);
        line.clear();
        pendingSpace = false;
    };
    auto appendText = [&](const QString &piece) {
        if (pendingSpace && !line.isEmpty())
            line += u' ';
        pendingSpace = false;
        line += piece;
    };

    const qsizetype n = markup.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = markup[i];
        if (c == u'<' && markup.sliced(i).startsWith(u"<!--")) {
            const qsizetype close = markup.indexOf(u"-->", i + 4);
            i = close < 0 ? n : close + 3;
        } else if (c == u'<' && startsTag(markup, i)) {
            const qsizetype end = tagEnd(markup, i);
            const QStringView name = tagName(markup.sliced(i, end - i));
            const bool closing = markup[i + 1] == u'/';
            i = end;
            if (!closing && (name.compare(u"script", Qt::CaseInsensitive) == 0 ||
                             name.compare(u"style", Qt::CaseInsensitive) == 0)) {
                // Their content is never shown by a browser.
                const QString close = QStringLiteral("</") + name.toString();
                const qsizetype at = markup.indexOf(close, i, Qt::CaseInsensitive);
                i = at < 0 ? n : tagEnd(markup, at);
            } else if (isBlock(name)) {
                endLine();
            }
        } else if (isHtmlSpace(c)) {
            pendingSpace = true;
            ++i;
        } else if (c == u'&') {
            QString decoded;
            const qsizetype used = decodeReference(markup, i, decoded);
            appendText(used > 0 ? decoded : QString(c));
            i += used > 0 ? used : 1;
        } else {
            appendText(QString(c));
            ++i;
        }
    }
    endLine();
    return lines.join(u'\n');
}
