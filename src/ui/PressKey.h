#pragma once

class QKeyEvent;

// Which key presses press a focused control of the window.
namespace PressKey {

// Return, or Enter, on the main keyboard or on the keypad (which Qt reports as Key_Enter with
// KeypadModifier), with no other modifier held.
bool isEnter(const QKeyEvent &event);

// Space with no modifier held.
bool isSpace(const QKeyEvent &event);

} // namespace PressKey
