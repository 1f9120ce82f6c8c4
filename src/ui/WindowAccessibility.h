#pragma once

class QWidget;

// What the main window shows to assistive technology (screen readers), through Qt's
// accessibility interfaces: the window as a window named by its caption, the download strip as a
// progress bar whose value is read when asked for (its steps are not announced), the links as
// links named by their texts and described by their tool tips, the status line as a notice whose
// every new text is announced, and nothing at all of the controls kept out of sight.
namespace WindowAccessibility {

// Registers the interfaces above with Qt. Safe to call more than once; call before the window's
// widgets are first asked for (in practice: before the window is shown).
void install();

// Keeps widget (and what lies inside it) out of the accessibility tree: it stays in place and in
// use, but assistive technology is not told it exists.
void hide(QWidget *widget);

// Tells assistive technology that widget (the status line) shows a new text, which readers then
// speak once, without moving the focus. The event is the one a notice's appearance raises: Orca
// speaks a notice when it appears, and ignores a mere change of a label's name.
void announce(QWidget *widget);

// Tells assistive technology that what widget shows is a failure, through the platform's alert
// event where the platform's bridge has one.
void alert(QWidget *widget);

} // namespace WindowAccessibility
