#include "WebBrowser.h"

#include "WebDocument.h"
#include "transfer/Download.h"
#include "transfer/MemorySink.h"
#include "web/LayoutBudget.h"
#include "web/NewWindowLinks.h"
#include "web/PageCharset.h"
#include "web/WebScheme.h"

#include <QFocusEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <memory>

namespace {

const QString kBlank = QStringLiteral("about:blank");

// The most of a followed page that is fetched and laid out. The rich-text view lays out a page
// in one go on the UI thread, in time that grows faster than the page; a larger page is refused
// and the pane keeps what it shows.
constexpr qint64 MaxPageBytes = 512 * 1024;

} // namespace

WebBrowser::WebBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    connect(this, &QTextBrowser::anchorClicked, this, &WebBrowser::linkActivated);
    // A caret the arrow keys move line by line, for the keyboard and for screen readers; the text
    // stays read-only.
    setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::NoFocus); // until a document with text is shown
}

void WebBrowser::focusInEvent(QFocusEvent *event)
{
    QTextBrowser::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    if (m_hasLinks && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
        QTextBrowser::focusNextPrevChild(reason == Qt::TabFocusReason); // selects a link
}

void WebBrowser::setVisibleArea(const QRect &visible, const QMargins &padding)
{
    // The viewport is the visible area itself, so nothing is laid out or scrolled to where it
    // would be cut off; the document's margin keeps the text off the edges.
    const int frame = frameWidth();
    setViewportMargins(qMax(0, visible.left() - frame), qMax(0, visible.top() - frame),
                       qMax(0, width() - visible.right() - 1 - frame),
                       qMax(0, height() - visible.bottom() - 1 - frame));
    m_padding = padding;
    applyPadding();
}

void WebBrowser::applyPadding()
{
    // The root frame's margins, set again for every rendered document.
    QTextFrameFormat format = document()->rootFrame()->frameFormat();
    format.setLeftMargin(m_padding.left());
    format.setTopMargin(m_padding.top());
    format.setRightMargin(m_padding.right());
    format.setBottomMargin(m_padding.bottom());
    document()->rootFrame()->setFrameFormat(format);
}

WebBrowser::~WebBrowser() = default;

QVariant WebBrowser::loadResource(int, const QUrl &)
{
    return {};
}

void WebBrowser::Navigate(const QString &address)
{
    const QUrl url(address);
    const bool blank = address.compare(kBlank, Qt::CaseInsensitive) == 0;
    if (!blank && !(url.isValid() && isWebScheme(url)))
        return; // refused: file:, data:, javascript: and the like never load

    // The older page is abandoned; its download raises canceled(), which nobody hears.
    if (m_download)
        m_download->cancel();
    ++m_navigation;

    if (blank) {
        startDocument(QUrl(kBlank));
        raiseComplete();
        return;
    }
    if (!m_download) {
        // The same transfer as the downloads: one proxy rule, one set of limits. Made at the
        // first followed link, so that a window whose notes are never followed pays nothing.
        m_download = new Download(this);
        m_download->setMaxBodySize(MaxPageBytes);
        connect(m_download, &Download::mimeType, this,
                [this](const QString &type) { m_contentType = type.toLatin1(); });
        connect(m_download, &Download::completed, this, &WebBrowser::pageArrived);
        connect(m_download, &Download::failed, this, &WebBrowser::pageFailed);
    }
    m_contentType.clear();
    auto page = std::make_unique<MemorySink>(MaxPageBytes);
    m_page = page.get();
    m_pageNavigation = m_navigation;
    m_download->start(url.toString(), std::move(page));
}

void WebBrowser::pageArrived()
{
    // A cancel that came once the page was whole still completes (Download::cancel()): a page
    // that a newer navigation abandoned is not shown. The download deletes the sink only once
    // this has returned.
    if (m_pageNavigation == m_navigation && m_page)
        showPage(m_page->body());
}

void WebBrowser::pageFailed(qint32 code)
{
    // A page that did not arrive leaves the pane as it was; there is no error page to show. An
    // answer without a body is a page all the same, an empty one.
    if (m_pageNavigation == m_navigation && code == DownloadFailure::NoBytes)
        showPage(QByteArray());
}

void WebBrowser::showPage(const QByteArray &page)
{
    const QString html = DecodeWebPage(page, m_contentType);
    // Where the redirects led, so that the page's relative links resolve as it wrote them.
    startDocument(m_download->finalUrl());
    m_document->setSource(html);
    raiseComplete();
}

void WebBrowser::startDocument(const QUrl &url)
{
    if (m_document)
        m_document->deleteLater();
    m_document = new WebDocument(url, this);
    connect(m_document, &WebDocument::contentChanged, this, &WebBrowser::render);
    connect(m_document->body(), &WebBody::scrollChanged, this, &WebBrowser::applyScroll);
    render();
    applyScroll();
}

void WebBrowser::raiseComplete()
{
    // Completion is reported from the event loop, after Navigate has returned, and only for the
    // navigation that is still the latest one.
    const quint64 navigation = m_navigation;
    QMetaObject::invokeMethod(
        this,
        [this, navigation] {
            if (navigation == m_navigation && m_document)
                emit DocumentComplete(Object(), m_document->url().toString());
        },
        Qt::QueuedConnection);
}

void WebBrowser::render()
{
    // The rich-text view forgets an anchor's target, so links that ask for a new window are
    // marked before rendering; and it lays out in one go on this thread, so what it gets is cut
    // to a bounded amount of work first.
    MarkedMarkup marked =
        MarkNewWindowLinks(WithinLayoutBudget(m_document ? m_document->source() : QString()));
    m_newWindowLinks = std::move(marked.newWindowLinks);
    setHtml(marked.html);
    applyPadding();
    followLinks();
}

void WebBrowser::followLinks()
{
    bool links = false;
    for (QTextBlock block = document()->begin(); block.isValid() && !links; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isAnchor()) {
                links = true;
                break;
            }
        }
    }
    m_hasLinks = links;
    m_hasText = !document()->toPlainText().trimmed().isEmpty();
    setFocusPolicy(m_hasText ? Qt::TabFocus : Qt::NoFocus);
    if (!m_hasText && hasFocus())
        focusNextChild();
}

void WebBrowser::applyScroll()
{
    const bool off = m_document && m_document->body()->Scroll().compare(QLatin1String("no"),
                                                                        Qt::CaseInsensitive) == 0;
    const Qt::ScrollBarPolicy policy = off ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    setVerticalScrollBarPolicy(policy);
    setHorizontalScrollBarPolicy(policy);
}

void WebBrowser::linkActivated(const QUrl &link)
{
    if (link.scheme() == NewWindowScheme) {
        bool cancel = false;
        emit NewWindow2(nullptr, &cancel);
        return; // no second window to open, whatever the answer
    }
    QUrl target = link;
    if (target.isRelative() && m_document && isWebScheme(m_document->url()))
        target = m_document->url().resolved(link);
    if (isWebScheme(target))
        Navigate(target.toString());
}
