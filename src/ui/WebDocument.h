#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// The body of a document shown in the notes pane. Its one property, Scroll, decides whether the
// pane shows scroll bars: "no" switches them off, any other value lets them appear as needed.
class WebBody : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    QString Scroll() const { return m_scroll; }
    void setScroll(const QString &value);

signals:
    void scrollChanged();

private:
    QString m_scroll;
};

// One document of the notes pane: made by each navigation, filled by write() or by the page a
// navigation fetched. The pane renders the whole markup written so far after every change.
class WebDocument : public QObject
{
    Q_OBJECT

public:
    explicit WebDocument(const QUrl &url, QObject *parent = nullptr);

    QUrl url() const { return m_url; }
    // Everything written into the document so far, markup as written.
    QString source() const { return m_source; }
    WebBody *body() { return &m_body; }

    // Appends markup to the document. No escaping: markup takes effect as markup.
    void write(const QString &markup);
    // Replaces the whole content (a fetched page).
    void setSource(const QString &markup);

signals:
    void contentChanged();

private:
    QUrl m_url;
    QString m_source;
    WebBody m_body;
};
