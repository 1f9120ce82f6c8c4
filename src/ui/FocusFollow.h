#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Keeps the keyboard focus on a row of buttons that commands enable and disable. When the
// focused button is disabled (by its own command or by an event such as a completed download,
// also while another window is active), Qt hands the focus to whatever comes next at that
// moment, often a link or nothing; once the command or event has run to its end, this moves it
// to the next enabled button of the row after the one that lost it, wrapping round. When no
// button of the row is enabled, the focus stays where Qt put it.
class FocusFollow : public QObject
{
    Q_OBJECT

public:
    // buttons in tab order, children of one window.
    explicit FocusFollow(const QList<QWidget *> &buttons, QObject *parent = nullptr);

    // Gives the focus to the first enabled button of the row, if any (the window need not be
    // shown yet).
    void focusFirstEnabled();
    // Gives the focus to button, one of the row (the window need not be active).
    void moveTo(QWidget *button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(QWidget *lost);
    void settle();
    void focus(QWidget *button);

    QList<QPointer<QWidget>> m_buttons;
    // The button that has the focus, as far as the row knows; null once the user moved it to
    // something else.
    QPointer<QWidget> m_focused;
    // The button that lost the focus by being disabled; set while a settle is pending.
    QPointer<QWidget> m_lost;
};
