#pragma once

#include <QString>
#include <curl/curl.h>

// The libcurl functions this program calls, found in the library the first time a transfer
// starts rather than when the program starts: libcurl brings two dozen libraries of its own
// (TLS, Kerberos, LDAP, SSH...), whose loading would otherwise come before the window is on the
// screen. The window asks for its check once its first frame is there.
//
// Called on one thread (the one CurlMulti runs on); the library stays loaded for the rest of the
// process.
struct CurlLibrary
{
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_version_info) version_info = nullptr;
    decltype(&curl_getdate) getdate = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_reset) easy_reset = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_pause) easy_pause = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&curl_multi_setopt) multi_setopt = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_assign) multi_assign = nullptr;
    decltype(&curl_multi_socket_action) multi_socket_action = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;

    // The functions, libcurl loaded on the first call; null when it cannot be loaded, is older
    // than this program needs or lacks one of them, with the reason in *why.
    static const CurlLibrary *load(QString *why = nullptr);
    // The functions once load() has succeeded (for code that runs only after it has).
    static const CurlLibrary &loaded();
};
