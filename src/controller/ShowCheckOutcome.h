#pragma once

class DownloadView;
struct InfoPageOutcome;

// What the window shows after a completed check, but for its log line (the controller's): the
// notes when the page had them, the new package addresses and "等待升级..." when the page could
// be used, otherwise the earlier addresses and a message that sends the user to the maker's site.
// The check button is enabled either way; the package buttons when addresses are known (new, or
// from an earlier check). The cancel button is left as it is.
void ShowCheckOutcome(DownloadView &view, const InfoPageOutcome &outcome);
