/*
 * Holds a document's markup and its body's scroll setting, and signals every change so that the
 * pane can redraw.
 */
#include "WebDocument.h"

void WebBody::setScroll(const QString &value)
{
    // An unchanged value returns early, so scrollChanged fires only on a real change.
    if (m_scroll == value)
        return;
    m_scroll = value;
    emit scrollChanged();
}

WebDocument::WebDocument(const QUrl &url, QObject *parent) : QObject(parent), m_url(url) {}

void WebDocument::write(const QString &markup)
{
    m_source += markup;
    // Emits even for empty markup.
    emit contentChanged();
}

void WebDocument::setSource(const QString &markup)
{
    m_source = markup;
    emit contentChanged();
}
