#include "dcButton.h"

#include <QPainter>

dcButton::dcButton(const QString &caption, QWidget *parent) : QPushButton(caption, parent)
{
    setFont(songtiFont());
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

QColor dcButton::backColor()
{
    return QColor(246, 243, 224);
}

QFont dcButton::songtiFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
    font.setPointSize(9);
    font.setWeight(QFont::Normal);
    return font;
}

void dcButton::paintEvent(QPaintEvent *)
{
    // Painted here rather than through a style sheet: native styles ignore a button's face
    // colour, and a style sheet per button costs more at start-up than the whole drawing.
    QPainter painter(this);
    const bool enabled = isEnabled();
    const bool pressed = isDown();
    const bool hovered = enabled && underMouse();

    painter.fillRect(rect(), pressed ? backColor().darker(108) : backColor());
    QColor frame = enabled ? QColor(154, 164, 173) : QColor(200, 205, 210);
    if (hovered || hasFocus())
        frame = QColor(79, 134, 198);
    painter.setPen(frame);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    painter.setPen(enabled ? palette().color(QPalette::ButtonText) : QColor(160, 160, 160));
    painter.drawText(rect().translated(pressed ? 1 : 0, pressed ? 1 : 0), Qt::AlignCenter,
                     text());
}
