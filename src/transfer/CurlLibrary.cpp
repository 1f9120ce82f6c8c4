/*
 * Loads libcurl at run time and fills a CurlLibrary table with the address of each function the
 * program calls. load() makes the attempt on its first call only, then reports the stored outcome
 * on every later call, so a failed load is never tried again. loaded() hands out the table without
 * checking it and is meant for code that runs after load() has succeeded.
 */
#include "CurlLibrary.h"

#include <QLibrary>
#include <type_traits>

namespace {

// CURLOPT_PROTOCOLS_STR and CURLOPT_REDIR_PROTOCOLS_STR came with 7.85.
constexpr unsigned OldestVersion = 0x075500;

// One attempt's outcome: tried guards it, ok and why hold its result, functions the table it
// filled.
struct Loading
{
    bool tried = false;
    bool ok = false;
    QString why;
    CurlLibrary functions;
};

Loading &loading()
{
    // Made on first use and shared by load() and loaded().
    static Loading state;
    return state;
}

bool loadInto(Loading &state)
{
#ifdef Q_OS_WIN
    QLibrary library(QStringLiteral("libcurl"));
#else
    // The 4 asks for the library's major version number, not just any file named curl.
    QLibrary library(QStringLiteral("curl"), 4);
#endif
    // Never unloaded (a QLibrary lets go of nothing when it goes): curl's handles and its
    // global state live as long as the process.
    if (!library.load()) {
        state.why = QStringLiteral("libcurl cannot be loaded: %1").arg(library.errorString());
        return false;
    }
    QString missing;
    // Each address is cast to the member's own type; every lookup still runs, but only the first
    // missing name is kept for the reason.
    auto find = [&](auto &function, const char *name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
        if (!function && missing.isEmpty())
            missing = QString::fromLatin1(name);
    };
    CurlLibrary &f = state.functions;
    find(f.version_info, "curl_version_info");
    find(f.global_init, "curl_global_init");
    find(f.getdate, "curl_getdate");
    find(f.slist_append, "curl_slist_append");
    find(f.slist_free_all, "curl_slist_free_all");
    find(f.easy_init, "curl_easy_init");
    find(f.easy_reset, "curl_easy_reset");
    find(f.easy_cleanup, "curl_easy_cleanup");
    find(f.easy_setopt, "curl_easy_setopt");
    find(f.easy_getinfo, "curl_easy_getinfo");
    find(f.easy_pause, "curl_easy_pause");
    find(f.easy_strerror, "curl_easy_strerror");
    find(f.multi_init, "curl_multi_init");
    find(f.multi_cleanup, "curl_multi_cleanup");
    find(f.multi_setopt, "curl_multi_setopt");
    find(f.multi_add_handle, "curl_multi_add_handle");
    find(f.multi_remove_handle, "curl_multi_remove_handle");
    find(f.multi_assign, "curl_multi_assign");
    find(f.multi_socket_action, "curl_multi_socket_action");
    find(f.multi_info_read, "curl_multi_info_read");
    if (!missing.isEmpty()) {
        state.why = QStringLiteral("libcurl has no %1").arg(missing);
        return false;
    }
    const curl_version_info_data *version = f.version_info(CURLVERSION_NOW);
    // version_num packs major, minor and patch a byte each: 7.85.0 is 0x075500, and every later
    // release compares above it.
    if (!version || version->version_num < OldestVersion) {
        state.why = QStringLiteral("libcurl %1 is too old (7.85 or later is needed)")
                        .arg(QString::fromLatin1(version ? version->version : "?"));
        return false;
    }
    return true;
}

} // namespace

const CurlLibrary *CurlLibrary::load(QString *why)
{
    Loading &state = loading();
    if (!state.tried) {
        state.tried = true;
        state.ok = loadInto(state);
    }
    // Copied even on success, when it is empty.
    if (why)
        *why = state.why;
    return state.ok ? &state.functions : nullptr;
}

const CurlLibrary &CurlLibrary::loaded()
{
    // Checked in debug builds only: callers must already have had a non-null load().
    Q_ASSERT(loading().ok);
    return loading().functions;
}
