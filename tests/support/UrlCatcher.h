#pragma once

#include "ui/ShellOpen.h"

#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the desktop's browser: install it with QDesktopServices::setUrlHandler(scheme,
// &catcher, "open") and it records the addresses the program asks to open, opening nothing. On
// Windows, where the program asks the shell itself, it takes the shell's place while it lives
// and records the show command too.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    UrlCatcher()
    {
        setShellExecuteHook([this](const QString &target, int showCommand) {
            // The shell is given a web address as it is and a folder as a native path ("C:\..."),
            // whose one-letter drive is no scheme: recorded as the file URL the desktop gets.
            const QUrl url(target);
            opened.append(url.scheme().size() > 1
                              ? url
                              : QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath()));
            showCommands.append(showCommand);
        });
    }
    ~UrlCatcher() override { setShellExecuteHook({}); }

    QList<QUrl> opened;
    QList<int> showCommands; // Windows only
public slots:
    void open(const QUrl &url) { opened.append(url); }
};
