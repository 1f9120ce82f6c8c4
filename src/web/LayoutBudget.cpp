#include "LayoutBudget.h"

#include <cstring>

namespace {

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isNameChar(char16_t c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'-';
}

// A tag name in ASCII lower case, for comparing with the few names that matter here; longer
// names are none of them and come out empty.
struct Name
{
    char text[12] = {};

    explicit Name(QStringView name)
    {
        if (name.size() >= qsizetype(sizeof text))
            return;
        for (qsizetype i = 0; i < name.size(); ++i) {
            const char16_t c = name[i].unicode();
            text[i] = char(c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c);
        }
    }
    bool is(const char *other) const { return std::strcmp(text, other) == 0; }
    bool isAnyOf(std::initializer_list<const char *> names) const
    {
        for (const char *n : names) {
            if (is(n))
                return true;
        }
        return false;
    }
};

// Index just past the ">" that ends the tag whose name ends at from, skipping quoted attribute
// values; -1 when the markup ends first.
qsizetype tagEnd(QStringView html, qsizetype from)
{
    const char16_t *data = html.utf16();
    char16_t quote = 0;
    for (qsizetype i = from; i < html.size(); ++i) {
        const char16_t c = data[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i + 1;
        }
    }
    return -1;
}

} // namespace

QString WithinLayoutBudget(QStringView html)
{
    using namespace LayoutBudget;
    QString out;
    out.reserve(html.size());
    const char16_t *data = html.utf16();
    const qsizetype n = html.size();
    int work = 0;
    int tableDepth = 0;
    // Appends text while the budget lasts; false once it is spent.
    auto text = [&](QStringView piece) {
        const qsizetype room = (MaxWork - work) / CharacterCost;
        if (piece.size() > room) {
            out.append(piece.first(room));
            work = MaxWork;
            return false;
        }
        out.append(piece);
        work += int(piece.size()) * CharacterCost;
        return true;
    };
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = html.indexOf(u'<', i);
        if (!text(html.sliced(i, (lt < 0 ? n : lt) - i)) || lt < 0)
            break;
        i = lt;

        if (html.sliced(i).startsWith(u"<!--")) {
            const qsizetype close = html.indexOf(u"-->", i + 4);
            if (close < 0)
                break;
            i = close + 3;
            continue;
        }
        const bool endTag = i + 1 < n && data[i + 1] == u'/';
        const qsizetype nameStart = i + (endTag ? 2 : 1);
        if (nameStart >= n || !isAsciiLetter(data[nameStart])) {
            // A declaration such as <!DOCTYPE html> is kept as written; any other "<" is text.
            const qsizetype end =
                i + 1 < n && data[i + 1] == u'!' ? tagEnd(html, i + 2) : qsizetype(-1);
            const qsizetype next = end > 0 ? end : i + 1;
            if (!text(html.sliced(i, next - i)))
                break;
            i = next;
            continue;
        }
        qsizetype nameEnd = nameStart;
        while (nameEnd < n && isNameChar(data[nameEnd]))
            ++nameEnd;
        const Name name(html.sliced(nameStart, nameEnd - nameStart));
        const qsizetype end = tagEnd(html, nameEnd);
        if (end < 0)
            break; // a tag cut off by the end of the markup shows nothing
        const QStringView tag = html.sliced(i, end - i);
        i = end;

        const bool table = name.is("table");
        const bool tablePart = table || name.isAnyOf({"tr", "td", "th", "tbody", "thead", "tfoot",
                                                      "caption", "col", "colgroup"});
        if (table && !endTag)
            ++tableDepth;
        const bool flattened = tablePart && tableDepth > MaxTableDepth;
        if (table && endTag && tableDepth > 0)
            --tableDepth;
        if (flattened) {
            // The content stays in reading order, a space between what were cells.
            work += FlattenedCost;
            if (work > MaxWork)
                break;
            out.append(u' ');
            continue;
        }
        if (!endTag) {
            work += tablePart ? TablePartCost : ElementCost;
            if (work > MaxWork)
                break;
        }
        out.append(tag);

        if (!endTag && name.isAnyOf({"script", "style", "title", "textarea"}) &&
            !tag.endsWith(u"/>")) {
            // Text up to the end tag of the same name, which the next round copies.
            const QStringView tagName = tag.sliced(1, nameEnd - nameStart);
            qsizetype close = i;
            while ((close = html.indexOf(u"</", close)) >= 0 &&
                   !html.sliced(close + 2).startsWith(tagName, Qt::CaseInsensitive))
                close += 2;
            const qsizetype textEnd = close < 0 ? n : close;
            if (!text(html.sliced(i, textEnd - i)))
                break;
            i = textEnd;
        }
    }
    return out;
}
