#pragma once

#include <QLabel>

// A label that reports a left-button click (press and release inside it). Keeps the ordinary
// mouse pointer, as the window's links always have.
class ClickLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClickLabel(const QString &text, QWidget *parent = nullptr);

signals:
    // Emitted on the release of a left-button press that started and ended inside the label.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};
