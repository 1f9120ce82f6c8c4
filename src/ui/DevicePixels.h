#pragma once

#include <QColor>
#include <QRect>
#include <QSize>

class QPainter;

// Drawing on whole device pixels inside a widget's paint event. At a fractional screen scale
// (1.25, 1.5) a one-pixel line in widget coordinates covers one device pixel on some edges and
// two on others; in device pixels each edge gets the same width.
class DevicePixels
{
public:
    // painter paints the widget; logicalSize is the widget's size.
    DevicePixels(QPainter &painter, const QSize &logicalSize);

    // From begin() to end() the painter works in device pixels, (0, 0) being the device pixel
    // at the widget's top-left corner; end() gives back the widget's own coordinates.
    void begin() const;
    void end() const;

    // The device pixels wholly inside the widget.
    QSize size() const { return m_size; }
    // One pixel of the widget in whole device pixels (at least 1).
    int lineWidth() const { return m_lineWidth; }
    // Fills a frame of the given width just inside rect (device pixels), even on all sides.
    void frame(const QRect &rect, int width, const QColor &color) const;
    // A dotted frame just inside rect (device pixels): dots of width x width, as far apart.
    void dottedFrame(const QRect &rect, int width, const QColor &color) const;

private:
    QPainter &m_painter;
    qreal m_ratio = 1;
    QSize m_size;
    int m_lineWidth = 1;
};
