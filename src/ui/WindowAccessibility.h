#pragma once

class QWidget;

// What the main window shows to assistive technology (screen readers), through Qt's
// accessibility interfaces: the window as a window named by its caption, the download strip as a
// progress bar whose value follows the download, the links as links named by their texts and
// described by their tool tips, and nothing at all of the controls kept out of sight.
namespace WindowAccessibility {

// Registers the interfaces above with Qt. Safe to call more than once; call before the window's
// widgets are first asked for (in practice: before the window is shown).
void install();

// Keeps widget (and what lies inside it) out of the accessibility tree: it stays in place and in
// use, but assistive technology is not told it exists.
void hide(QWidget *widget);

} // namespace WindowAccessibility
