#pragma once

#include <QString>
#include <QStringView>

// What the notes pane is given to lay out. Its rich-text view builds and lays out a page in one
// go on the UI thread: a table inside a table costs a multiple of the inner one's work, and
// every element and every character of text costs its share, so a small page of deeply nested
// tables, of very many elements or of much text would hold the window for a long time (nested
// tables: minutes). The costs below are in units of about half what a character of text costs to
// lay out and show; measured in the debug build, MaxWork of them take about 50 ms.
namespace LayoutBudget {

// Tables deeper than this are flattened: their table, row and cell tags become spaces and
// their content stays in the enclosing cell.
inline constexpr int MaxTableDepth = 4;
// What each piece of markup costs.
inline constexpr int CharacterCost = 2;   // of text, and of script or style content
inline constexpr int FlattenedCost = 1;   // a table tag turned into a space
inline constexpr int ElementCost = 25;    // a start tag kept
inline constexpr int TablePartCost = 100; // a start tag of a kept table, row, cell and the like
// The most work kept: text, or the tag, that would go past it is dropped with all that follows.
inline constexpr int MaxWork = 25000;

} // namespace LayoutBudget

// Markup cut to the budget above. Comments are dropped; the text of script, style, title and
// textarea elements is copied as it is (it holds no tags); everything else within the budget is
// kept as written. Linear in the length of the markup, and stops once the budget is spent. Pure.
QString WithinLayoutBudget(QStringView html);
