#pragma once

#include "TestServer.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// The maker's site as a cache in front of it sees it: the update page and the two packages on a
// TestServer, under a prefix of their own, each a file with a Last-Modified time and an ETag
// that the test may replace at any time. A request that names the current version
// (If-None-Match, or else an If-Modified-Since of exactly its time, as nginx does by default)
// is answered 304; any other, 200 with the file. Counts both kinds of answer per file, which is
// what the maker pays for.
class MakerSite
{
public:
    enum class File
    {
        Page,
        Antivirus,
        Firewall
    };
    struct Version
    {
        QByteArray bytes;
        QDateTime lastModified;
        std::string etag;
    };
    struct Answers
    {
        int full = 0;        // 200, with the file
        int notModified = 0; // 304
    };

    // Serves the three files on server under prefix ("/site1", say): the page at
    // prefix + "/update/norvel.htm", the packages at prefix + "/files/". Every file must be set
    // before it is asked for.
    MakerSite(TestServer &server, const std::string &prefix);

    // A Last-Modified time `days` before now, in whole seconds as the header carries it.
    static QDateTime daysAgo(int days);

    void set(File file, Version version);
    Version current(File file) const;
    // Answers given for the file since the last resetAnswers().
    Answers answers(File file) const;
    void resetAnswers();

    QString pageUrl() const;
    // The packages' folder as the page names it: "http://127.0.0.1:<port>" + prefix + "/files/".
    QString packageFolderUrl() const;
    std::string path(File file) const;

    // A page in code page 936 whose notes are `notes` and whose link names the antivirus package
    // in packageFolderUrl().
    QByteArray page(const QString &notes) const;

private:
    struct State
    {
        mutable std::mutex mutex;
        std::map<File, Version> files;
        std::map<File, Answers> answers;
    };

    TestServer &m_server;
    std::string m_prefix;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
