#include "InfoPageHandler.h"

#include "InfoPageFormat.h"
#include "platform/OrdinaryFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

QString pagePath(const QString &folder)
{
    // The folder ends in its separator already.
    return folder + InfoPageFormat::PageFileName.toString();
}

// The download refuses a larger page already; a file found larger all the same is refused before
// any of it is read.
using InfoPageFormat::MaxPageBytes;

// The whole page file as bytes, read at once; a file that cannot be opened or read, or one over
// MaxPageBytes, gives no bytes, which the parser treats as a page without the notes marker.
QByteArray readPage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxPageBytes)
        return {};
    return file.readAll();
}

} // namespace

InfoPageOutcome ProcessInfoPage(const QString &folder, const QString &hostMarker)
{
    InfoPageOutcome outcome;
    const QByteArray bytes = readPage(pagePath(folder));
    // Deleted before parsing so that no page outlives its check, whatever it holds.
    outcome.pageRemoved = RemoveInfoPage(folder);
    outcome.page = ParseInfoPageBytes(bytes, hostMarker);
    return outcome;
}

bool RemoveInfoPage(const QString &folder)
{
    const QString path = pagePath(folder);
    // Only an ordinary file of that name is the saved page: a folder or a link is never removed
    // (nor what it points to), and a hidden or system file is not one the download saved.
    if (!isOrdinaryFile(path))
        return false;
    return QFile::remove(path);
}
