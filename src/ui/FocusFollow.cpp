#include "FocusFollow.h"

#include <QFocusEvent>
#include <QWidget>

FocusFollow::FocusFollow(const QList<QWidget *> &buttons, QObject *parent) : QObject(parent)
{
    for (QWidget *button : buttons) {
        m_buttons.append(button);
        button->installEventFilter(this);
    }
}

void FocusFollow::focusFirstEnabled()
{
    for (const QPointer<QWidget> &button : m_buttons) {
        if (button && button->isEnabled()) {
            focus(button);
            return;
        }
    }
}

void FocusFollow::moveTo(QWidget *button)
{
    focus(button);
}

void FocusFollow::focus(QWidget *button)
{
    // In a window that is not active setFocus sends no focus events; remember it here.
    m_focused = button;
    button->setFocus(Qt::TabFocusReason);
}

bool FocusFollow::eventFilter(QObject *watched, QEvent *event)
{
    auto *button = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::FocusIn:
        m_focused = button;
        break;
    case QEvent::FocusOut: {
        // Qt disables a widget first and moves the focus away after, so a focus-out on a
        // disabled button is one that disabling caused.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (!button->isEnabled())
            follow(button);
        else if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            m_focused = nullptr; // the user moved on; a window switch keeps the focus in place
        break;
    }
    case QEvent::EnabledChange:
        // In a window that is not active the focus moves without focus events.
        if (!button->isEnabled() && button == m_focused)
            follow(button);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void FocusFollow::follow(QWidget *lost)
{
    // The first loss of a command is the one to follow: its next button may lose the focus in
    // turn before the command ends.
    if (m_lost)
        return;
    m_lost = lost;
    // After the running command or event has set every button it sets.
    QMetaObject::invokeMethod(this, &FocusFollow::settle, Qt::QueuedConnection);
}

void FocusFollow::settle()
{
    QPointer<QWidget> lost = m_lost;
    m_lost = nullptr;
    if (!lost)
        return;
    const int from = int(m_buttons.indexOf(lost));
    const int count = int(m_buttons.size());
    for (int step = 1; step <= count; ++step) {
        QWidget *candidate = m_buttons.at((from + step) % count);
        if (candidate && candidate->isEnabled() && candidate->isVisibleTo(candidate->window())) {
            focus(candidate);
            return;
        }
    }
    m_focused = nullptr;
}
