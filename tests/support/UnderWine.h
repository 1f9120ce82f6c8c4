#pragma once

#include <QtGlobal>
#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

// Whether this Windows program runs under Wine rather than on Windows itself: Wine's ntdll has
// an export of its own that Windows' lacks. For the few rows whose cause of failure is Wine's
// and not the program's; they say so when they skip.
inline bool underWine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}
