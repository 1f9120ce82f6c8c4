/*
 * Builds what assistive technology sees of a WebBrowser pane: a Document interface that serves the
 * pane's text, caret and selection, and one Link child for each anchor span in the pane's
 * QTextDocument. Link spans are gathered by walking blocks and fragments and merging neighbouring
 * fragments that share an href. The pane interface registers the link interfaces with QAccessible
 * and keeps their ids, rebuilding them when the document's revision changes and deleting them when
 * it is destroyed. Each link reads its name and screen rectangle from the pane's document on
 * demand, and its press action emits the pane's anchorClicked with the span's target.
 */
#include "NotesPaneAccessibility.h"

#include "WebBrowser.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <vector>

namespace {

// Text between two document positions, paragraph breaks as new lines.
QString textBetween(QTextDocument *document, int start, int end)
{
    QTextCursor cursor(document);
    // A document's characterCount includes the final paragraph separator, so positions are clamped
    // to 0..count-1; for "ab" (count 3) an end of 9 becomes 2.
    cursor.setPosition(qBound(0, start, document->characterCount() - 1));
    cursor.setPosition(qBound(0, end, document->characterCount() - 1), QTextCursor::KeepAnchor);
    // selectedText gives U+2029 at block breaks and U+2028 at line breaks; both are turned into
    // new lines.
    QString text = cursor.selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

// One link of the shown notes: a span of the document with one target.
struct LinkSpan
{
    // Document positions; end is one past the last character, that is, the fragment's position
    // plus its length.
    int start = 0;
    int end = 0;
    QString href;
};

std::vector<LinkSpan> linksOf(QTextDocument *document)
{
    std::vector<LinkSpan> links;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // Only anchors with a non-empty href count, so a named anchor without a target is
            // skipped.
            if (!format.isAnchor() || format.anchorHref().isEmpty())
                continue;
            const int start = fragment.position();
            // Merging needs the previous span to end exactly where this fragment starts, so the
            // same href running across a block break, where positions skip the separator, gives
            // two spans.
            const int end = start + fragment.length();
            // A link split into fragments by its formatting is still one link.
            if (!links.empty() && links.back().end == start &&
                links.back().href == format.anchorHref())
                links.back().end = end;
            else
                links.push_back({start, end, format.anchorHref()});
        }
    }
    return links;
}

class LinkInterface;

// The pane as a read-only document with a text and its links as children.
class PaneInterface : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    // The pane is the wrapped widget, and pane() casts widget() back to it.
    explicit PaneInterface(WebBrowser *pane) : QAccessibleWidget(pane, QAccessible::Document) {}
    // The link interfaces registered by links() are deleted along with the pane's interface.
    ~PaneInterface() override { dropLinks(); }

    // The text interface is served by this object itself; every other type goes to
    // QAccessibleWidget.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        return s;
    }
    // Counting the children goes through links(), so this call may rebuild the link interfaces.
    int childCount() const override { return int(links().size()); }
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

    // The text interface, in document positions.
    void selection(int index, int *start, int *end) const override
    {
        // There is only ever selection 0; any other index, and a caret without a selection, report
        // 0..0.
        const QTextCursor cursor = pane()->textCursor();
        *start = *end = 0;
        if (index == 0 && cursor.hasSelection()) {
            *start = cursor.selectionStart();
            *end = cursor.selectionEnd();
        }
    }
    int selectionCount() const override { return pane()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override
    {
        QTextCursor cursor = pane()->textCursor();
        cursor.clearSelection();
        pane()->setTextCursor(cursor);
    }
    // The selection index is ignored because at most one selection exists; both ends are clamped
    // to 0..characterCount(), so the trailing separator is never selected.
    void setSelection(int, int start, int end) override
    {
        QTextCursor cursor(pane()->document());
        cursor.setPosition(qBound(0, start, characterCount()));
        cursor.setPosition(qBound(0, end, characterCount()), QTextCursor::KeepAnchor);
        pane()->setTextCursor(cursor);
    }
    int cursorPosition() const override { return pane()->textCursor().position(); }
    void setCursorPosition(int position) override { setSelection(0, position, position); }
    QString text(int start, int end) const override
    {
        return textBetween(pane()->document(), start, end);
    }
    // This leaves out the trailing paragraph separator, so an empty document gives 0.
    int characterCount() const override { return pane()->document()->characterCount() - 1; }
    // The caret rectangle gives the position and line height; its width becomes the advance of the
    // character at offset in the pane's font, or 1 past the end, and the result is mapped to
    // screen coordinates through the viewport.
    QRect characterRect(int offset) const override
    {
        QTextCursor cursor(pane()->document());
        cursor.setPosition(qBound(0, offset, characterCount()));
        QRect rect = pane()->cursorRect(cursor);
        const QFontMetrics metrics(pane()->font());
        const QString character = text(offset, offset + 1);
        rect.setWidth(character.isEmpty() ? 1 : metrics.horizontalAdvance(character));
        return QRect(pane()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    // The point arrives in screen coordinates and is mapped into the viewport, where
    // cursorForPosition expects it.
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = pane()->viewport()->mapFromGlobal(point);
        return pane()->cursorForPosition(local).position();
    }
    // Scrolling works by selecting the range and letting the pane bring its cursor into view, so
    // the visible selection changes as well.
    void scrollToSubstring(int start, int end) override
    {
        setSelection(0, start, end);
        pane()->ensureCursorVisible();
    }
    // No attributes are reported; the run is the empty range at offset.
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = *end = offset;
        return {};
    }

    WebBrowser *pane() const { return static_cast<WebBrowser *>(widget()); }

private:
    const std::vector<QAccessible::Id> &links() const;
    void dropLinks() const
    {
        for (QAccessible::Id id : m_linkIds)
            QAccessible::deleteAccessibleInterface(id);
        m_linkIds.clear();
    }

    // The links' interfaces, made afresh whenever the document has changed since.
    mutable std::vector<QAccessible::Id> m_linkIds;
    // Starts at -1, so a first call made with any non-negative revision builds the list.
    mutable int m_revision = -1;
};

// One link inside the pane.
class LinkInterface : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // Holds the pane by QPointer and copies the span; registering it is up to links().
    LinkInterface(WebBrowser *pane, const LinkSpan &span) : m_pane(pane), m_span(span) {}

    // A link becomes invalid once the pane widget is destroyed, and every query then returns an
    // empty answer.
    bool isValid() const override { return !m_pane.isNull(); }
    // No QObject stands behind a link.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_pane ? m_pane->window()->windowHandle() : nullptr; }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    // The parent is the pane's own interface, as QAccessible looks it up.
    QAccessibleInterface *parent() const override
    {
        return m_pane ? QAccessible::queryAccessibleInterface(m_pane) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!m_pane || t != QAccessible::Name)
            return {};
        // The name is the linked text with surrounding white space trimmed.
        return textBetween(m_pane->document(), m_span.start, m_span.end).trimmed();
    }
    void setText(QAccessible::Text, const QString &) override {}
    // Unites the caret rectangles at the span's two ends; for a link that wraps, this stretches
    // over both lines.
    QRect rect() const override
    {
        if (!m_pane)
            return {};
        QTextCursor from(m_pane->document());
        from.setPosition(m_span.start);
        QTextCursor to(m_pane->document());
        to.setPosition(m_span.end);
        const QRect local = m_pane->cursorRect(from).united(m_pane->cursorRect(to));
        return QRect(m_pane->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Link; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.linked = true;
        // A link reports itself invisible whenever its pane is gone or hidden.
        s.invisible = !m_pane || !m_pane->isVisible();
        return s;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    // Only the press action does anything; the href is parsed into a QUrl exactly as written.
    void doAction(const QString &action) override
    {
        // As a click on the link does.
        if (m_pane && action == pressAction())
            emit m_pane->anchorClicked(QUrl(m_span.href));
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<WebBrowser> m_pane;
    LinkSpan m_span;
};

// Rebuilds when the revision has moved on, or when having ids and having links disagree; dropLinks
// deletes the old interfaces first, so ids handed out before no longer resolve.
const std::vector<QAccessible::Id> &PaneInterface::links() const
{
    const int revision = pane()->document()->revision();
    if (revision != m_revision || m_linkIds.empty() != linksOf(pane()->document()).empty()) {
        dropLinks();
        m_revision = revision;
        for (const LinkSpan &span : linksOf(pane()->document()))
            m_linkIds.push_back(
                QAccessible::registerAccessibleInterface(new LinkInterface(pane(), span)));
    }
    return m_linkIds;
}

QAccessibleInterface *PaneInterface::child(int index) const
{
    const auto &ids = links();
    if (index < 0 || index >= int(ids.size()))
        return nullptr;
    // Looks the id up in QAccessible's registry; an index out of range gives null.
    return QAccessible::accessibleInterface(ids.at(size_t(index)));
}

int PaneInterface::indexOfChild(const QAccessibleInterface *child) const
{
    const auto &ids = links();
    for (size_t i = 0; i < ids.size(); ++i) {
        // Compares each registered interface by pointer; anything else, the pane itself included,
        // gives -1.
        if (QAccessible::accessibleInterface(ids.at(i)) == child)
            return int(i);
    }
    return -1;
}

QAccessibleInterface *PaneInterface::childAt(int x, int y) const
{
    // Tests the links in document order and returns the first whose screen rectangle holds the
    // point; x and y are screen coordinates, as rect() is.
    for (int i = 0; i < childCount(); ++i) {
        QAccessibleInterface *link = child(i);
        if (link && link->rect().contains(x, y))
            return link;
    }
    return nullptr;
}

} // namespace

namespace NotesPaneAccessibility {

// A fresh interface on each call; its link children are built when first asked for.
QAccessibleInterface *create(WebBrowser *pane)
{
    return new PaneInterface(pane);
}

} // namespace NotesPaneAccessibility
