#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the desktop's browser: install it with QDesktopServices::setUrlHandler(scheme,
// &catcher, "open") and it records the addresses the program asks to open, opening nothing.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};
