#pragma once

#include <QMargins>
#include <QPointer>
#include <QTextBrowser>
#include <QVector>

class Download;
class MemorySink;
#include "WebDocument.h"

// The notes pane's browser: a rich-text view that can show a blank page, take a stream of
// document writes and follow plain web links inside itself. It runs no scripts, loads no frames,
// images or style sheets from anywhere, opens no windows and shows no dialogs of its own.
class WebBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    explicit WebBrowser(QWidget *parent = nullptr);
    ~WebBrowser() override;

    // Kept for callers that ask for a browser without dialogs; this one never shows any.
    bool Silent() const { return m_silent; }
    void setSilent(bool silent) { m_silent = silent; }

    // Starts showing a new document: "about:blank" at once (empty, ready for writes), an http or
    // https address once its page has arrived. Any other address, a page that does not arrive
    // and one over 512 KiB are refused, and the pane keeps what it shows. A newer navigation
    // abandons an older one that is still loading.
    void Navigate(const QString &url);

    // The document that the last navigation made; writes land here even before that navigation's
    // DocumentComplete has been raised. Null before the first navigation.
    WebDocument *Document() const { return m_document; }

    // The identity DocumentComplete reports for the top-level document.
    QObject *Object() { return this; }

    // For a parent that shows only visible (in the browser's coordinates) of the browser: keeps
    // the text inside it, with padding between the text's lines and its edges, whatever document
    // is shown. The browser keeps its size.
    void setVisibleArea(const QRect &visible, const QMargins &padding);

    // True while the shown document holds at least one link.
    bool hasLinks() const { return m_hasLinks; }
    // True while the shown document holds any text. Only then does the pane take the keyboard
    // focus (with Tab), and the arrow keys move a caret through it line by line; a pane that
    // loses its text while it has the focus hands the focus on.
    bool hasText() const { return m_hasText; }

signals:
    // A navigation has finished; raised from the event loop, once per navigation that was not
    // abandoned. The pane loads no frames, so browser is always Object().
    void DocumentComplete(QObject *browser, const QString &url);
    // A link asked for a new window (a target other than the pane itself). Set *cancel to true
    // to refuse it. This browser has no second window, so nothing opens either way.
    void NewWindow2(QObject *window, bool *cancel);

protected:
    // Nothing is fetched for images, style sheets and the like: the notes arrive over plain HTTP
    // and must not make the program read local files or reach other hosts.
    QVariant loadResource(int type, const QUrl &name) override;
    // Tab into the pane lands on its first link (Shift+Tab on its last), not in front of it.
    void focusInEvent(QFocusEvent *event) override;

private:
    void startDocument(const QUrl &url);
    void raiseComplete();
    void render();
    void applyScroll();
    void linkActivated(const QUrl &link);
    void pageArrived();
    void pageFailed(qint32 code);
    void showPage(const QByteArray &page);
    void followLinks();

    bool m_silent = false;
    bool m_hasLinks = false;
    bool m_hasText = false;
    QMargins m_padding; // between the viewport's edges and the text
    void applyPadding();
    QPointer<WebDocument> m_document;
    quint64 m_navigation = 0;
    Download *m_download = nullptr; // made at the first followed link
    QPointer<MemorySink> m_page;    // of the page being fetched
    quint64 m_pageNavigation = 0;   // the navigation it was fetched for
    QByteArray m_contentType;       // its answer's Content-Type
    // Addresses of the links that asked for a new window in the rendered document; their hrefs
    // are replaced by an index into this list so that a click can be told apart.
    QVector<QUrl> m_newWindowLinks;
};
