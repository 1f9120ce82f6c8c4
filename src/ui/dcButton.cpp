#include "dcButton.h"

dcButton::dcButton(const QString &caption, QWidget *parent) : QPushButton(caption, parent)
{
    setFont(songtiFont());
    setFocusPolicy(Qt::TabFocus);
    // A style sheet rather than palette tweaks: native styles (Fusion, Windows 11) ignore a
    // button's Button colour, and the cream face is what the window is known by.
    setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid #9aa4ad;"
                                 " padding: 0px; }"
                                 "QPushButton:hover { border-color: #4f86c6; }"
                                 "QPushButton:pressed { background-color: #e6e0c2; }"
                                 "QPushButton:disabled { color: #a0a0a0; border-color: #c8cdd2; }")
                      .arg(backColor().name()));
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
