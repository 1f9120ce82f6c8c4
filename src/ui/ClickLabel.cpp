#include "ClickLabel.h"

#include "DevicePixels.h"
#include "PressKey.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

ClickLabel::ClickLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
}

void ClickLabel::setTabFocus(bool takes)
{
    m_tabFocus = takes;
    if (testAttribute(Qt::WA_WState_Polished))
        setFocusPolicy(takes ? Qt::TabFocus : Qt::NoFocus);
}

bool ClickLabel::event(QEvent *event)
{
    const bool polish = event->type() == QEvent::Polish;
    const bool handled = QLabel::event(event);
    // The focus comes once QLabel has been polished, just before the label is first shown. A
    // label that takes the focus when it is polished (or when its text is set) gets a text
    // document of its own, laid out before the first frame, although a plain line is drawn the
    // same without one; it now gets it when it first has the focus.
    if (polish && m_tabFocus)
        setFocusPolicy(Qt::TabFocus);
    return handled;
}

void ClickLabel::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

void ClickLabel::keyPressEvent(QKeyEvent *event)
{
    if (PressKey::isEnter(*event) || PressKey::isSpace(*event)) {
        if (!event->isAutoRepeat())
            emit clicked();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ClickLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    // A dotted mark in the text's own colour around the text, inside the label.
    QPainter painter(this);
    const DevicePixels device(painter, size());
    const QRect text =
        style()->itemTextRect(fontMetrics(), contentsRect(), int(alignment()), true, this->text());
    const QRect logical = text.adjusted(-1, 0, 1, 0).intersected(rect());
    device.begin();
    const int line = device.lineWidth();
    const qreal ratio = painter.device()->devicePixelRatioF();
    QRect box(qRound(logical.left() * ratio), 0, qRound(logical.width() * ratio),
              device.size().height());
    box = box.intersected(QRect(QPoint(0, 0), device.size()));
    device.dottedFrame(box, line, palette().color(QPalette::WindowText));
    device.end();
}
