#include "FocusFollow.h"

#include <QEvent>
#include <QWidget>

FocusFollow::FocusFollow(const QList<QWidget *> &buttons, QObject *parent) : QObject(parent)
{
    for (QWidget *button : buttons) {
        m_buttons.append(button);
        button->installEventFilter(this);
    }
}

QWidget *FocusFollow::firstEnabled() const
{
    for (const QPointer<QWidget> &button : m_buttons) {
        if (button && button->isEnabled())
            return button;
    }
    return nullptr;
}

bool FocusFollow::eventFilter(QObject *watched, QEvent *event)
{
    // Qt disables a widget first and moves the focus away after, so a focus-out on a disabled
    // button is one that disabling caused. The first such loss of a command is the one to
    // follow: its own next button may lose the focus in turn before the command ends.
    if (event->type() == QEvent::FocusOut) {
        auto *button = static_cast<QWidget *>(watched);
        if (!button->isEnabled() && !m_lost) {
            m_lost = button;
            // After the running command or event has set every button it sets.
            QMetaObject::invokeMethod(this, &FocusFollow::settle, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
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
            candidate->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}
