#include "ShellOpen.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace {

ShellExecuteHook &hook()
{
    static ShellExecuteHook instance;
    return instance;
}

} // namespace

void setShellExecuteHook(ShellExecuteHook replacement)
{
    hook() = std::move(replacement);
}

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shellapi.h>

namespace {

// The shell's own open, which QDesktopServices does not offer with a show command: the home
// page has always been asked for maximized.
void shellExecute(const QString &target, int showCommand)
{
    if (hook()) {
        hook()(target, showCommand);
        return;
    }
    ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t *>(target.utf16()), nullptr,
                  nullptr, showCommand); // the result is of no use to anyone: no message
}

} // namespace
#endif

void shellOpen(const QString &url)
{
    const QUrl target(url, QUrl::StrictMode);
    if (!target.isValid())
        return;
#ifdef Q_OS_WIN
    shellExecute(target.toString(QUrl::FullyEncoded), SW_SHOWMAXIMIZED);
#else
    QDesktopServices::openUrl(target); // the result is of no use to anyone: no message
#endif
}

void shellOpenFolder(const QString &folder)
{
    if (folder.isEmpty())
        return;
#ifdef Q_OS_WIN
    shellExecute(QDir::toNativeSeparators(folder), SW_SHOWNORMAL);
#else
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
#endif
}
