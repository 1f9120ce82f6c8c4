#pragma once

#include <QLabel>

// A label that works as a link: it reports a left-button click (press and release inside it),
// takes the focus with Tab once it is shown, shows it with a dotted mark around its text and
// answers Return, Enter and Space like a click. Its text is plain text. Keeps the ordinary mouse
// pointer, as the window's links always have.
class ClickLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClickLabel(const QString &text, QWidget *parent = nullptr);

signals:
    // Emitted on the release of a left-button press that started and ended inside the label,
    // and on Return, Enter or Space while the label has the focus.
    void clicked();

protected:
    // Whether Tab reaches the label (the default); use this rather than setFocusPolicy().
    void setTabFocus(bool takes);

    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_pressed = false;
    bool m_tabFocus = true;
};
