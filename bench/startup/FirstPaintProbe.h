#pragma once

#include <QObject>

class QWidget;

// Prints the wall-clock time (CLOCK_REALTIME, nanoseconds) at which the watched window's first
// paint has been handed to the window system, then quits the application. A benchmark script
// compares that with the time it started the process.
class FirstPaintProbe : public QObject
{
public:
    explicit FirstPaintProbe(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_done = false;
};
