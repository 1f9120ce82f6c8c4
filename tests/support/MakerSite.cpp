/*
 * Serves a fake maker's site on a TestServer. The constructor installs one handler per file, and
 * each handler reads that file's current version from a shared State. It then checks the request's
 * validators, answers 200 with the body or 304, and counts which answer it gave. set(), current(),
 * answers() and resetAnswers() reach the same State under its mutex, so a test can swap versions
 * or read counts while the handlers run.
 */
#include "MakerSite.h"

#include "platform/CodePage936.h"

#include <QDateTime>
#include <QLocale>

namespace {

// The C locale keeps day and month names in English whatever the machine's locale, as HTTP dates
// need.
std::string httpDate(const QDateTime &time)
{
    return QLocale::c()
        .toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toStdString();
}

} // namespace

QDateTime MakerSite::daysAgo(int days)
{
    // Milliseconds are dropped so the time equals what survives a round trip through the header,
    // which carries whole seconds.
    const QDateTime t = QDateTime::currentDateTimeUtc().addDays(-days);
    return t.addMSecs(-t.time().msec());
}

MakerSite::MakerSite(TestServer &server, const std::string &prefix)
    : m_server(server), m_prefix(prefix)
{
    for (File file : {File::Page, File::Antivirus, File::Firewall}) {
        // Each handler captures the shared State by value, so the State stays alive as long as the
        // server holds the handler.
        m_server.route(path(file), [state = m_state, file](const TestServer::Request &req,
                                                           TestServer::Response &res) {
            Version version;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                // Copies the version under the lock and works on the copy. A file never set is
                // default-inserted by operator[] with empty bytes and tag.
                version = state->files[file];
            }
            const std::string modified = httpDate(version.lastModified);
            const std::string noneMatch = req.header("If-None-Match");
            // As a file server answers: the tag decides when one is asked; else "not modified
            // since" that time, which a file put back with an older time passes too.
            QString since = QString::fromStdString(req.header("If-Modified-Since"));
            // Replacing " GMT" with " +0000" lets the RFC 2822 parser read the HTTP date.
            const QDateTime sinceTime = QDateTime::fromString(
                since.replace(QStringLiteral(" GMT"), QStringLiteral(" +0000")), Qt::RFC2822Date);
            // With Last-Modified at second 1000, an If-Modified-Since of 1000 or later gives 304
            // and one of 999 gives 200, while a file put back at second 900 gives 304 too. A
            // present If-None-Match decides alone, and it matches when it contains the tag
            // anywhere, so a list of tags works.
            const bool current =
                noneMatch.empty()
                    ? sinceTime.isValid() &&
                          version.lastModified.toSecsSinceEpoch() <= sinceTime.toSecsSinceEpoch()
                    : noneMatch.find(version.etag) != std::string::npos;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                Answers &answers = state->answers[file];
                ++(current ? answers.notModified : answers.full);
            }
            // These headers are set on both answers, the 304 included.
            res.setHeader("Last-Modified", modified);
            res.setHeader("ETag", version.etag);
            res.setHeader("Accept-Ranges", "bytes");
            if (current) {
                res.status = 304;
                return;
            }
            res.setContent(version.bytes.toStdString(),
                           file == File::Page ? "text/html" : "application/octet-stream");
        });
    }
}

void MakerSite::set(File file, Version version)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->files[file] = std::move(version);
}

MakerSite::Version MakerSite::current(File file) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->files[file];
}

MakerSite::Answers MakerSite::answers(File file) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->answers[file];
}

void MakerSite::resetAnswers()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->answers.clear();
}

std::string MakerSite::path(File file) const
{
    switch (file) {
    case File::Page:
        return m_prefix + "/update/norvel.htm";
    case File::Antivirus:
        return m_prefix + "/files/Xav2009.exe";
    case File::Firewall:
        return m_prefix + "/files/Xfw2009.exe";
    }
    return {};
}

QString MakerSite::pageUrl() const
{
    return m_server.url(path(File::Page));
}

QString MakerSite::packageFolderUrl() const
{
    return m_server.url(m_prefix + "/files/");
}

QByteArray MakerSite::page(const QString &notes) const
{
    // Both placeholders are filled in one arg call, so a "%2" inside notes is left as it is.
    // packageFolderUrl() ends in a slash, so the link is the folder followed directly by the file
    // name.
    return EncodeCodePage936(QStringLiteral("<html><body><p>最新官方安装程序%1 下载：<a "
                                            "href=\"%2Xav2009.exe\">杀毒</a></p></body></html>")
                                 .arg(notes, packageFolderUrl()));
}
