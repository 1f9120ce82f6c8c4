#include "PressKey.h"

#include <QKeyEvent>

namespace PressKey {

bool isEnter(const QKeyEvent &event)
{
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter)
        return false;
    // Keypad keys carry KeypadModifier whatever else is held; only that one is allowed here.
    return (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool isSpace(const QKeyEvent &event)
{
    return event.key() == Qt::Key_Space &&
           (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace PressKey
