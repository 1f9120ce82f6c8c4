#pragma once

#include "save/SaveSink.h"
#include "transfer/Download.h"

#include <memory>

// Starts download into the usual save side: name in folder, durable, the file's time that of its
// writing. What Download::start() returns.
inline bool startDownload(Download &download, const QString &url, const QString &folder,
                          const QString &name)
{
    return download.start(url, std::make_unique<SaveSink>(folder, name));
}
