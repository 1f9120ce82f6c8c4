#include "NetworkErrorRule.h"

#include "DownloadFailure.h"

NetworkErrorRule networkErrorRule(QNetworkReply::NetworkError error)
{
    using E = QNetworkReply::NetworkError;
    switch (error) {
    // The connection or the way to the server failed: worth another try. A transfer cut off
    // inside a chunked body also ends with one of these.
    case E::ConnectionRefusedError:
    case E::RemoteHostClosedError:
    case E::HostNotFoundError:
    case E::TimeoutError:
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
        return {true, DownloadFailure::CannotDownload};
    case E::UnknownNetworkError:
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyTimeoutError:
        return {true, DownloadFailure::Unclassified};
    // Qt's redirect policy refused to go on. Only a redirect can lead to another scheme: the
    // first address is checked before it is requested.
    case E::TooManyRedirectsError:
    case E::InsecureRedirectError:
    case E::ProtocolUnknownError:
        return {false, DownloadFailure::Redirect};
    default:
        break;
    }
    // HTTP 4xx and 5xx answers.
    if ((error >= E::ContentAccessDenied && error <= E::UnknownContentError) ||
        (error >= E::InternalServerError && error <= E::UnknownServerError))
        return {false, DownloadFailure::CannotDownload};
    return {false, DownloadFailure::Unclassified};
}
