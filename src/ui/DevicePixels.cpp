/*
 * Converts a widget's logical size to device pixels at the painter's ratio and draws solid or
 * dotted frames as whole-pixel rectangles. A caller builds one per paint, calls begin() to put the
 * painter into device pixels, draws with frame() or dottedFrame() in those units, then calls end()
 * to restore the saved painter state.
 */
#include "DevicePixels.h"

#include <QPaintDevice>
#include <QPainter>
#include <cmath>

DevicePixels::DevicePixels(QPainter &painter, const QSize &logicalSize) : m_painter(painter)
{
    m_ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // A little slack so that 65 x 1.5 = 97.5 gives 97 and 20 x 1.25 gives exactly 25.
    m_size = QSize(int(std::floor(logicalSize.width() * m_ratio + 1e-6)),
                   int(std::floor(logicalSize.height() * m_ratio + 1e-6)));
    // At ratio 1.5 a line is 2 device pixels wide, and at 1.25 it is 1.
    m_lineWidth = qMax(1, qRound(m_ratio));
}

void DevicePixels::begin() const
{
    m_painter.save();
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    // Scaling by the inverse ratio, with antialiasing off, makes one unit one device pixel, so
    // every filled edge lands on a whole pixel.
    m_painter.setWorldTransform(QTransform::fromScale(1.0 / m_ratio, 1.0 / m_ratio));
}

void DevicePixels::end() const
{
    m_painter.restore();
}

void DevicePixels::frame(const QRect &rect, int width, const QColor &color) const
{
    // Clamping to half the shorter side keeps opposite edges from overlapping; a 5 x 3 rect asked
    // for width 2 gets width 1.
    const int w = qMin(width, qMin(rect.width(), rect.height()) / 2);
    if (w <= 0)
        return;
    const QRect r = rect;
    m_painter.fillRect(QRect(r.left(), r.top(), r.width(), w), color);
    m_painter.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), color);
    // The side strips start below the top strip and end above the bottom one, so no pixel is
    // filled twice.
    m_painter.fillRect(QRect(r.left(), r.top() + w, w, r.height() - 2 * w), color);
    m_painter.fillRect(QRect(r.right() - w + 1, r.top() + w, w, r.height() - 2 * w), color);
}

void DevicePixels::dottedFrame(const QRect &rect, int width, const QColor &color) const
{
    const int w = qMax(1, width);
    if (rect.width() < w || rect.height() < w)
        return;
    const int right = rect.right() - w + 1, bottom = rect.bottom() - w + 1;
    // The last top and bottom dot starts no further right than right, so it stays whole inside
    // rect.
    for (int x = rect.left(); x <= right; x += 2 * w) {
        m_painter.fillRect(QRect(x, rect.top(), w, w), color);
        m_painter.fillRect(QRect(x, bottom, w, w), color);
    }
    // Side dots start one step below the corner dot and stop above the bottom row, which the first
    // loop already drew.
    for (int y = rect.top() + 2 * w; y < bottom; y += 2 * w) {
        m_painter.fillRect(QRect(rect.left(), y, w, w), color);
        m_painter.fillRect(QRect(right, y, w, w), color);
    }
}
