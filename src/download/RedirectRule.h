#pragma once

class QUrl;

// Whether a download may follow a redirect from one address to the next: only to http or
// https, and never from https down to http.
bool RedirectAllowed(const QUrl &from, const QUrl &to);
