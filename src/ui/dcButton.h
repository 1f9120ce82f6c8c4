#pragma once

#include <QPushButton>

// The window's flat command button: pale cream face, thin frame, the window's font. Drawn by
// itself, the same on every platform and style: the frame turns blue under the mouse, the face
// darkens while pressed, the caption greys when disabled, and a dotted mark inside the frame
// shows the keyboard focus. Frame and mark are drawn on whole device pixels, so they stay even
// at any screen scale. Space, Return and Enter press a focused button.
class dcButton : public QPushButton
{
    Q_OBJECT

public:
    explicit dcButton(const QString &caption, QWidget *parent = nullptr);

    // The face colour every button of the window carries.
    static QColor backColor();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
