#pragma once

class QUrl;

// Whether an address is one the program fetches or lets a link open: http or https, in any
// letter case. Every other scheme (file:, data:, javascript:, ftp:, none) is refused.
bool isWebScheme(const QUrl &url);
