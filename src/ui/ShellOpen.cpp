#include "ShellOpen.h"

#include <QDesktopServices>
#include <QUrl>

void shellOpen(const QString &url)
{
    const QUrl target(url, QUrl::StrictMode);
    if (target.isValid())
        QDesktopServices::openUrl(target); // the result is of no use to anyone: no message
}
