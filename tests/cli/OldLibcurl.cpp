// A library under libcurl's name with every function the program looks for, that says it is
// libcurl 7.84.0: one release before the options the program needs. Nothing here transfers;
// the program must stop at the version.
// The functions are defined here, not called: no type-checking macros, and curl.h marks them
// exported (on Windows), as in the library this stands in for.
#define CURL_DISABLE_TYPECHECK
#define BUILDING_LIBCURL
#include <curl/curl.h>

namespace {

curl_version_info_data oldVersion()
{
    curl_version_info_data data{};
    data.age = CURLVERSION_NOW;
    data.version = "7.84.0";
    data.version_num = 0x075400;
    data.host = "stand-in";
    return data;
}

} // namespace

curl_version_info_data *curl_version_info(CURLversion)
{
    static curl_version_info_data data = oldVersion();
    return &data;
}

CURLcode curl_global_init(long)
{
    return CURLE_FAILED_INIT;
}
time_t curl_getdate(const char *, const time_t *)
{
    return -1;
}
struct curl_slist *curl_slist_append(struct curl_slist *, const char *)
{
    return nullptr;
}
void curl_slist_free_all(struct curl_slist *) {}
CURL *curl_easy_init()
{
    return nullptr;
}
void curl_easy_reset(CURL *) {}
void curl_easy_cleanup(CURL *) {}
CURLcode curl_easy_setopt(CURL *, CURLoption, ...)
{
    return CURLE_FAILED_INIT;
}
CURLcode curl_easy_getinfo(CURL *, CURLINFO, ...)
{
    return CURLE_FAILED_INIT;
}
CURLcode curl_easy_pause(CURL *, int)
{
    return CURLE_FAILED_INIT;
}
const char *curl_easy_strerror(CURLcode)
{
    return "";
}
CURLM *curl_multi_init()
{
    return nullptr;
}
CURLMcode curl_multi_cleanup(CURLM *)
{
    return CURLM_BAD_HANDLE;
}
CURLMcode curl_multi_setopt(CURLM *, CURLMoption, ...)
{
    return CURLM_BAD_HANDLE;
}
CURLMcode curl_multi_add_handle(CURLM *, CURL *)
{
    return CURLM_BAD_HANDLE;
}
CURLMcode curl_multi_remove_handle(CURLM *, CURL *)
{
    return CURLM_BAD_HANDLE;
}
CURLMcode curl_multi_assign(CURLM *, curl_socket_t, void *)
{
    return CURLM_BAD_HANDLE;
}
CURLMcode curl_multi_socket_action(CURLM *, curl_socket_t, int, int *)
{
    return CURLM_BAD_HANDLE;
}
CURLMsg *curl_multi_info_read(CURLM *, int *)
{
    return nullptr;
}
