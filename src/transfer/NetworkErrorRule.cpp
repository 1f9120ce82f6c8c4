#include "NetworkErrorRule.h"

#include "DownloadFailure.h"

NetworkErrorRule networkErrorRule(CURLcode result, long osErrno)
{
    using F = DownloadFailure;
    switch (result) {
    // The connection or the way to the server failed: worth another try.
    case CURLE_COULDNT_CONNECT:
        return {true, F::CannotDownload, "connection refused"};
    case CURLE_COULDNT_RESOLVE_HOST:
        return {true, F::CannotDownload, "host not found"};
    case CURLE_PARTIAL_FILE:
        return {true, F::CannotDownload, "connection closed before the end"};
    case CURLE_GOT_NOTHING:
        return {true, F::CannotDownload, "connection closed by the server"};
    case CURLE_SEND_ERROR:
        return {true, F::CannotDownload, "connection closed by the server"};
    case CURLE_OPERATION_TIMEDOUT:
        return {true, F::CannotDownload, nullptr};
    case CURLE_RECV_ERROR:
        // A reset connection carries the system's error; a chunk-size line that overflows or
        // another framing fault is curl's own refusal, and asking again gets the same.
        if (osErrno != 0)
            return {true, F::CannotDownload, "connection closed by the server"};
        return {false, F::CannotDownload, nullptr};
    case CURLE_COULDNT_RESOLVE_PROXY:
        return {true, F::Unclassified, "proxy not found"};
    // The answer is not HTTP as it must be, or cannot be trusted (TLS): the same next time.
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_URL_MALFORMAT:
        return {false, F::CannotDownload, nullptr};
    case CURLE_FILESIZE_EXCEEDED:
        return {false, F::TooLarge, nullptr};
    default:
        break;
    }
    return {false, F::Unclassified, nullptr};
}
