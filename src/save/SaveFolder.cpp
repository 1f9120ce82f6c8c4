#include "SaveFolder.h"

#include "FolderProblem.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

QString withSeparator(const QString &folder)
{
    const QString path = QDir::toNativeSeparators(folder);
    const QChar separator = QDir::separator();
    return path.endsWith(separator) ? path : path + separator;
}

} // namespace

SaveFolder::SaveFolder(const QString &appDir, const QString &downloadFolder)
    : m_appDir(appDir), m_downloadFolder(downloadFolder)
{
    if (m_downloadFolder.isEmpty())
        m_downloadFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

std::unique_ptr<SaveFolder> SaveFolder::exactly(const QString &folder)
{
    // No program folder to try first: canCreateFileIn() refuses an empty one. The download
    // folder is made, when it is missing, only when a package is to go there.
    auto folders = std::make_unique<SaveFolder>(QString(), folder);
    // Named but empty stays empty: no fallback to the user's download folder.
    if (folder.isEmpty())
        folders->m_downloadFolder.clear();
    return folders;
}

SaveFolder::~SaveFolder() = default;

bool SaveFolder::canCreateFileIn(const QString &folder)
{
    // Never made here: a missing folder is no place to save in.
    return !folder.isEmpty() && FileCreationProblem(folder).isEmpty();
}

QString SaveFolder::forPackage()
{
    if (canCreateFileIn(m_appDir))
        return withSeparator(m_appDir);
    // The user may never have had a download folder, or removed it.
    if (m_downloadFolder.isEmpty() || !QDir().mkpath(m_downloadFolder) ||
        !canCreateFileIn(m_downloadFolder))
        return {};
    return withSeparator(m_downloadFolder);
}

QString SaveFolder::forInfoPage()
{
    if (canCreateFileIn(m_appDir))
        return withSeparator(m_appDir);
    // The page is read and deleted within the check, so it needs no place the user can see;
    // a private folder keeps other users from reading or replacing it meanwhile.
    // Made anew when it could not be made before or has gone meanwhile (a temp cleaner).
    if (!m_privateFolder || !canCreateFileIn(m_privateFolder->path()))
        m_privateFolder = std::make_unique<QTemporaryDir>();
    if (!m_privateFolder->isValid() || !canCreateFileIn(m_privateFolder->path()))
        return {};
    return withSeparator(m_privateFolder->path());
}
