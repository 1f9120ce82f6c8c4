#include "dcButton.h"

#include "DevicePixels.h"
#include "PressKey.h"

#include <QKeyEvent>
#include <QPainter>

dcButton::dcButton(const QString &caption, QWidget *parent) : QPushButton(caption, parent)
{
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

QColor dcButton::backColor()
{
    return QColor(246, 243, 224);
}

void dcButton::keyPressEvent(QKeyEvent *event)
{
    // Outside a dialog Qt's button answers Space only; the window's buttons take Return and
    // Enter (the keypad's too) as buttons of a form do.
    if (PressKey::isEnter(*event)) {
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void dcButton::paintEvent(QPaintEvent *)
{
    // Painted here rather than through a style sheet: native styles ignore a button's face
    // colour, and a style sheet per button costs more at start-up than the whole drawing.
    QPainter painter(this);
    const bool enabled = isEnabled();
    const bool pressed = isDown();
    const bool hovered = enabled && underMouse();

    const DevicePixels device(painter, size());
    device.begin();
    const QRect face(QPoint(0, 0), device.size());
    painter.fillRect(face, pressed ? backColor().darker(108) : backColor());
    const QColor frame =
        hovered ? QColor(79, 134, 198) : (enabled ? QColor(154, 164, 173) : QColor(200, 205, 210));
    const int line = device.lineWidth();
    device.frame(face, line, frame);
    if (hasFocus()) {
        // A dotted mark around the caption, apart from the frame: hover changes the frame's
        // colour, focus never does.
        const int inset = 3 * line;
        device.dottedFrame(face.adjusted(inset, inset, -inset, -inset), line, QColor(40, 40, 40));
    }
    device.end();

    painter.setPen(enabled ? palette().color(QPalette::ButtonText) : QColor(160, 160, 160));
    painter.drawText(rect().translated(pressed ? 1 : 0, pressed ? 1 : 0), Qt::AlignCenter, text());
}
