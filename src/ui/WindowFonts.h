#pragma once

#include <QFont>
#include <QString>

// The one place that chooses the main window's fonts. The window was laid out for 宋体 9 pt:
// 12-pixel Chinese characters and 6-pixel (half-width) Latin letters, in which its texts and
// status messages fit their controls.
namespace WindowFonts {

// 宋体 9 pt where it is installed; elsewhere the first installed CJK face with half-width Latin
// letters, at the same 12-pixel size; failing both, a proportional CJK face of that size (texts
// with Latin letters may then be cut).
QFont controlFont();

// True when controlFont() has the metrics the window was laid out for (one of the faces above,
// not the last resort).
bool hasLayoutFace();

// True when any installed face draws simplified Chinese. Without one the window's texts show as
// boxes.
bool hasChineseFace();

// font, condensed just enough that text fits in width pixels, for a fixed text that is a little
// wider than its control; never narrower than 85 %. Returns font unchanged when the text fits
// already or would need more condensing than that.
QFont fitted(const QFont &font, const QString &text, int width);

} // namespace WindowFonts
