#pragma once

#include <QPushButton>

// The window's flat command button: pale cream face, thin frame, 宋体 9 pt (or an installed CJK
// face where 宋体 is missing). Drawn by itself, the same on every platform and style: the frame
// turns blue under the mouse, the face darkens while pressed, the caption greys when disabled.
class dcButton : public QPushButton
{
    Q_OBJECT

public:
    explicit dcButton(const QString &caption, QWidget *parent = nullptr);

    // The face colour every button of the window carries.
    static QColor backColor();
    // 宋体 9 pt, regular, with CJK fallbacks; also the download strip's font.
    static QFont songtiFont();

protected:
    void paintEvent(QPaintEvent *event) override;
};
