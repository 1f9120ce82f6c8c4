#pragma once

#include <QString>
#include <memory>

class QTemporaryDir;

// Decides where the files of one check or one package download are saved. The program's own
// folder is used whenever a file can be created in it (portable use); an installed program
// (a system folder, Program Files, read-only media) saves packages in the user's download folder
// and the update-information page in a private temporary folder that goes with this object.
// Asked afresh for every check and download, so that a folder that becomes writable is used
// again. Folders are returned with exactly one trailing native separator.
//
// The command line names its folder itself (exactly()): packages go there and nowhere else,
// and the page always goes to the private folder, so that two runs at once share nothing.
class SaveFolder
{
public:
    // appDir: the program's folder. downloadFolder: where packages go when appDir cannot take
    // them; by default the user's download folder (QStandardPaths::DownloadLocation).
    explicit SaveFolder(const QString &appDir, const QString &downloadFolder = QString());
    // Packages in folder (made when missing) or nowhere; the page in the private folder.
    static std::unique_ptr<SaveFolder> exactly(const QString &folder);
    // Removes the private temporary folder with whatever is in it.
    ~SaveFolder();

    SaveFolder(const SaveFolder &) = delete;
    SaveFolder &operator=(const SaveFolder &) = delete;

    // The folder for a package: appDir, else the download folder (created when missing); for
    // exactly(folder), that folder (created when missing). Empty when none can take a file; a
    // download into an empty folder fails with a save error.
    QString forPackage();

    // The folder for the update-information page: appDir (never for exactly()), else the
    // private temporary folder (made on first need, readable only by the user). Empty when
    // neither can take a file.
    QString forInfoPage();

    // True when a new file can be created in folder as it is (a missing one is not made):
    // FileCreationProblem() finds nothing in the way.
    static bool canCreateFileIn(const QString &folder);

private:
    QString m_appDir; // empty for exactly()
    QString m_downloadFolder;
    std::unique_ptr<QTemporaryDir> m_privateFolder;
};
