#pragma once

#include <QtGlobal>
#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

// Whether this Windows program runs under Wine rather than on Windows: Wine's ntdll exports
// wine_get_version, Windows' does not. For the few cases where Wine does not do what Windows
// does, which a test then skips there, naming Wine. Always false on other systems.
inline bool runningUnderWine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}
