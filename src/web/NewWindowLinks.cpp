#include "NewWindowLinks.h"

#include <QRegularExpression>

namespace {

// The value of an attribute inside the text of a start tag, with its place in that text.
struct Attribute
{
    qsizetype start = -1;
    qsizetype length = 0;
    QString value;
};

// The first href and the first target in the text of one start tag.
void findAttributes(const QString &tag, Attribute &href, Attribute &target)
{
    // Compiled once: the pane marks every anchor of every page it shows.
    static const QRegularExpression attribute(
        QStringLiteral("\\b(href|target)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    auto matches = attribute.globalMatch(tag);
    while (matches.hasNext()) {
        const auto m = matches.next();
        Attribute &slot =
            m.captured(1).compare(QLatin1String("href"), Qt::CaseInsensitive) == 0 ? href : target;
        if (slot.start >= 0)
            continue;
        for (int group = 2; group <= 4; ++group) {
            if (m.capturedStart(group) >= 0) {
                slot = {m.capturedStart(group), m.capturedLength(group), m.captured(group)};
                break;
            }
        }
    }
}

bool opensNewWindow(const QString &target)
{
    const QString t = target.trimmed().toLower();
    return !t.isEmpty() && t != QLatin1String("_self") && t != QLatin1String("_top") &&
           t != QLatin1String("_parent");
}

} // namespace

MarkedMarkup MarkNewWindowLinks(const QString &html)
{
    // Most notes hold no link at all, and the notes pane marks every write of them: without an
    // anchor the expressions are neither compiled nor run (the window's first notes and the
    // blank page before them need no regular-expression engine).
    if (!html.contains(QLatin1String("<a"), Qt::CaseInsensitive))
        return {html, {}};
    static const QRegularExpression anchor(QStringLiteral("<a\\b[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    MarkedMarkup out{html, {}};
    qsizetype from = 0;
    for (;;) {
        const auto m = anchor.match(out.html, from);
        if (!m.hasMatch())
            break;
        QString tag = m.captured();
        Attribute href;
        Attribute target;
        findAttributes(tag, href, target);
        if (target.start >= 0 && href.start >= 0 && opensNewWindow(target.value)) {
            tag.replace(href.start, href.length,
                        NewWindowScheme.toString() + QLatin1Char(':') +
                            QString::number(out.newWindowLinks.size()));
            out.newWindowLinks.append(QUrl(href.value));
            out.html.replace(m.capturedStart(), m.capturedLength(), tag);
        }
        from = m.capturedStart() + tag.size();
    }
    return out;
}
