#pragma once

class QAccessibleInterface;
class WebBrowser;

// What assistive technology reads of the notes pane: a read-only document whose text is the
// notes as shown (paragraphs and links in order), with a caret the arrow keys move, and whose
// children are its links, each a Link named by its text that a press action follows as a click
// would.
namespace NotesPaneAccessibility {

// The interface for pane, for WindowAccessibility's factory.
QAccessibleInterface *create(WebBrowser *pane);

} // namespace NotesPaneAccessibility
