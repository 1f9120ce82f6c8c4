#pragma once

#include <QtGlobal>

// Why a download failed: the first argument of Download::failed() and of the download
// component's Failed event. The second argument is the HTTP status for CannotDownload when the
// server answered 400 or above, and 0 otherwise. A failed download leaves no file behind and an
// earlier file of the same name untouched.
struct DownloadFailure
{
    enum Code : qint32
    {
        CannotDownload = 1, // bad URL, HTTP 400+, no connection,
                            // body shorter than announced, no byte for the stall timeout
                            // (after the retries), an answer that breaks the protocol (a
                            // chunk size that overflows, two lengths, headers over curl's
                            // limits), a compressed body, a body the sink refused
                            // (DownloadSink::contentRefused(): a package whose signature
                            // is refused)
        Redirect = 2,       // more than Download::MaxRedirects redirects, one to another
                            // scheme than http(s) or from https to http, a 3xx answer without
                            // a Location, or another 3xx answer
        NoBytes = 3,        // complete response without a single byte
        SaveError = 4,      // unsafe save name or the program itself as the target, save
                            // folder missing or not writable, disk full, file not put in
                            // place
        TooLarge = 5,       // body over Download::setMaxBodySize(), announced or arrived
        Unclassified = 99,  // anything else
    };
};
