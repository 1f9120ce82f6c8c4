#include "SaveSink.h"

#include "ReplaceCheck.h"
#include "SaveName.h"
#include "StaleTemporaries.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// Whether target is the executable that runs now, under whatever name it was given (a portable
// copy may have been renamed): the program never replaces itself.
bool isRunningProgram(const QString &target)
{
    if (!QCoreApplication::instance())
        return false;
    const QFileInfo self(QCoreApplication::applicationFilePath());
    const QFileInfo other(target);
    if (self.absoluteFilePath() == other.absoluteFilePath())
        return true;
    // Through links or another spelling of the same folder.
    const QString canonical = other.canonicalFilePath();
    return !canonical.isEmpty() && canonical == self.canonicalFilePath();
}

} // namespace

SaveSink::SaveSink(const QString &folder, const QString &fileName, QObject *parent)
    : DownloadSink(parent), m_folder(folder), m_fileName(fileName)
{
    connect(&m_save, &DurableSave::committed, this, &SaveSink::committed);
    connect(&m_save, &DurableSave::writeFailed, this, &SaveSink::writeFailed);
    connect(&m_save, &DurableSave::caughtUp, this, &SaveSink::caughtUp);
}

// The save discards its temporary as it goes, and raises nothing then.
SaveSink::~SaveSink() = default;

bool SaveSink::prepare()
{
    if (m_prepared)
        return false;
    m_prepared = true;
    if (m_folder.isEmpty())
        return refuse(QStringLiteral("no folder to save into"));
    if (!IsSafeSaveName(m_fileName))
        return refuse(QStringLiteral("not a name to save under"));
    QString folder = QDir::fromNativeSeparators(m_folder);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    m_target = QFileInfo(folder + m_fileName).absoluteFilePath();
    if (isRunningProgram(m_target))
        return refuse(QStringLiteral("the program's own file"));

    // What an earlier run left when it was killed or lost power mid-download goes first.
    removeStaleTemporaries(folder, m_fileName);
    // A file that cannot be replaced (an immutable file; on Windows a package that is running)
    // is found now rather than after a long transfer.
    if (!canReplace(m_target))
        return refuse(QStringLiteral("the earlier file cannot be replaced"));

    // The save writes to a temporary file next to the target and renames it over the target
    // only once complete and flushed, so a failed or cancelled download leaves an earlier file
    // as it was. Opening it now also finds a missing or read-only folder before the request is
    // sent.
    return m_save.open(m_target);
}

bool SaveSink::refuse(const QString &cause)
{
    m_refusal = cause;
    return false;
}

bool SaveSink::append(const char *data, qint64 size)
{
    return m_save.append(data, size);
}

bool SaveSink::restart()
{
    return m_save.restart();
}

void SaveSink::commit(const QDateTime &serverTime, const QByteArray &entityTag)
{
    if (m_keepServerTime) {
        m_save.setFileTime(serverTime);
        m_save.setEntityTag(entityTag);
    }
    m_save.commit();
}

QString SaveSink::cause() const
{
    return m_refusal.isEmpty() ? m_save.errorString() : m_refusal;
}
