#include "KeptSigner.h"

#include "NativeFile.h"
#include "NativePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QStringConverter>
#include <algorithm>

#ifndef Q_OS_WIN
#include <cerrno>
#include <sys/stat.h>
#endif

namespace {

// A store a person keeps by hand holds a few blocks: anything far larger is not ours.
constexpr qint64 MaxFileBytes = 1024 * 1024;
// Another run holds the lock for a read, a rename and a write; one that holds it this long is
// stuck, and the package is refused rather than the save's thread held for good.
constexpr int LockWaitMs = 10000;

struct Entry
{
    QString name;
    SubjectFields fields; // "O" and "C", in the order written
};

struct Store
{
    QByteArray bytes; // as read, to be written again with a block added
    QList<Entry> entries;
};

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isKeptField(const QString &name)
{
    return sameName(name, QStringLiteral("O")) || sameName(name, QStringLiteral("C"));
}

bool mustEscapeInFile(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == u'\\' ||
           QChar::category(c) == QChar::Other_Format ||
           QChar::category(c) == QChar::Separator_Line ||
           QChar::category(c) == QChar::Separator_Paragraph;
}

// A value as the file keeps it: a backslash doubled; a control character, a line separator, an
// invisible formatting character and a space at either end as "\x{HEX}"; so that every name
// reads back as it was and no value can break a line.
QString escaped(const QString &name)
{
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(name.at(++i));
            continue;
        }
        if (c == u'\\') {
            out += QStringLiteral("\\\\");
            continue;
        }
        const bool edgeSpace = c == u' ' && (i == 0 || i == name.size() - 1);
        if (edgeSpace || c.isSurrogate() || mustEscapeInFile(c.unicode()))
            out += QStringLiteral("\\x{%1}").arg(uint(c.unicode()), 0, 16);
        else
            out.append(c);
    }
    return out;
}

// Reads "\\" and "\x{HEX}" back, as escaped() writes them; a raw control character or any other
// escape is a damaged value.
bool unescape(QStringView text, QString *out)
{
    out->clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
        if (c != u'\\') {
            out->append(c);
            continue;
        }
        if (text.mid(i + 1).startsWith(u'\\')) {
            out->append(u'\\');
            ++i;
            continue;
        }
        if (!text.mid(i + 1).startsWith(u"x{"))
            return false;
        const qsizetype close = text.indexOf(u'}', i + 3);
        if (close < 0 || close - (i + 3) < 1 || close - (i + 3) > 6)
            return false;
        bool ok = false;
        const uint code = text.mid(i + 3, close - (i + 3)).toUInt(&ok, 16);
        if (!ok || code > 0x10ffff)
            return false;
        if (QChar::requiresSurrogates(code)) {
            out->append(QChar(QChar::highSurrogate(code)));
            out->append(QChar(QChar::lowSurrogate(code)));
        } else {
            out->append(QChar(char16_t(code)));
        }
        i = close;
    }
    return true;
}

QString shownPath(const QString &file)
{
    return QDir::toNativeSeparators(file);
}

// Takes the store apart; false, with *problem, at the first thing a writer of ours would not
// have written and a person's edit left unreadable.
bool parseStore(const QByteArray &bytes, Store *store, QString *problem)
{
    QByteArray text = bytes;
    if (text.startsWith("\xef\xbb\xbf"))
        text.remove(0, 3); // an editor's byte-order mark
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(text);
    if (decoder.hasError()) {
        *problem = QStringLiteral("it is not UTF-8 text");
        return false;
    }
    const QStringList lines = decoded.split(u'\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QStringView line = lines.at(n);
        if (line.endsWith(u'\r'))
            line.chop(1); // written by a Windows editor
        const QString where = QStringLiteral("line %1").arg(n + 1);
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            QString name;
            if (!line.endsWith(u']') || line.size() < 3 ||
                !unescape(line.mid(1, line.size() - 2), &name)) {
                *problem = where + QStringLiteral(" is not a package's name in [ ]");
                return false;
            }
            for (const Entry &entry : std::as_const(store->entries)) {
                if (sameName(entry.name, name)) {
                    *problem =
                        where +
                        QStringLiteral(" names %1 a second time").arg(SignerRule::safeName(name));
                    return false;
                }
            }
            store->entries.append({name, {}});
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            *problem = where + QStringLiteral(" is neither a [package], a field nor a comment");
            return false;
        }
        const QString field = line.left(equals).toString();
        if (field != u"O" && field != u"C") {
            *problem = where + QStringLiteral(" is not an O= or C= field");
            return false;
        }
        if (store->entries.isEmpty()) {
            *problem = where + QStringLiteral(" is a field before any [package]");
            return false;
        }
        QString value;
        if (!unescape(line.mid(equals + 1), &value)) {
            *problem = where + QStringLiteral(" holds a control character or an unknown escape");
            return false;
        }
        store->entries.last().fields.append({field, value});
    }
    for (const Entry &entry : std::as_const(store->entries)) {
        const bool hasOrganisation = std::any_of(entry.fields.cbegin(), entry.fields.cend(),
                                                 [](const auto &f) { return f.first == u"O"; });
        if (!hasOrganisation) {
            *problem = QStringLiteral("%1 has no O= field").arg(SignerRule::safeName(entry.name));
            return false;
        }
    }
    return true;
}

// Whether file is not there at all, as opposed to there but out of reach (a loop of links, a
// folder on the way that cannot be searched).
bool isMissing(const QString &file, QString *problem)
{
#ifdef Q_OS_WIN
    Q_UNUSED(problem);
    return !QFileInfo::exists(file) && !QFileInfo(file).isSymLink();
#else
    struct stat info;
    if (::stat(QFile::encodeName(file).constData(), &info) == 0)
        return false;
    const int error = errno;
    // Also a link to nothing, which the next write replaces, and a path through a file (a
    // home that is a file), where nothing can be.
    if (error == ENOENT || error == ENOTDIR)
        return true;
    *problem = qt_error_string(error);
    return false;
#endif
}

// Reads the store at file strictly; false, with *problem, when it is there and cannot be read
// or understood.
bool readStore(const QString &file, Store *store, QString *problem)
{
    *store = Store();
    if (isMissing(file, problem))
        return true;
    if (!problem->isEmpty())
        return false;
    const QFileInfo info(file); // a link is read through: what it points to is what is kept
    if (info.isDir()) {
        *problem = QStringLiteral("it is a folder");
        return false;
    }
    if (!info.isFile()) {
        *problem = QStringLiteral("it is not a regular file");
        return false;
    }
    if (info.size() > MaxFileBytes) {
        *problem = QStringLiteral("it is larger than %1 bytes").arg(MaxFileBytes);
        return false;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        *problem = in.errorString();
        return false;
    }
    store->bytes = in.read(MaxFileBytes + 1);
    if (in.error() != QFileDevice::NoError) {
        *problem = in.errorString();
        return false;
    }
    return parseStore(store->bytes, store, problem);
}

QString unreadable(const QString &file, const QString &problem)
{
    return QStringLiteral("the kept signers in %1 cannot be read (%2); repair the file, or "
                          "remove it to forget every kept signer")
        .arg(shownPath(file), problem);
}

const Entry *entryFor(const Store &store, const QString &name)
{
    for (const Entry &entry : store.entries) {
        if (sameName(entry.name, name))
            return &entry;
    }
    return nullptr;
}

SubjectFields keptFieldsOf(const SubjectFields &subject)
{
    SubjectFields fields;
    for (const auto &[name, value] : subject) {
        if (isKeptField(name))
            fields.append({name.toUpper(), value});
    }
    return fields;
}

QStringList valuesOf(const SubjectFields &fields, const QString &name)
{
    QStringList values;
    for (const auto &field : fields) {
        if (sameName(field.first, name))
            values.append(field.second);
    }
    return values;
}

bool sameSigner(const SubjectFields &kept, const SubjectFields &subject)
{
    for (const char *name : {"O", "C"}) {
        if (valuesOf(kept, QLatin1String(name)) != valuesOf(subject, QLatin1String(name)))
            return false;
    }
    return true;
}

bool namesOrganisation(const SubjectFields &fields)
{
    const QStringList organisations = valuesOf(fields, QStringLiteral("O"));
    return std::any_of(organisations.cbegin(), organisations.cend(),
                       [](const QString &o) { return !o.trimmed().isEmpty(); });
}

// The fields as a refusal names them, when the organisations alone read the same.
QString fieldsText(const SubjectFields &fields)
{
    QStringList pieces;
    for (const auto &[name, value] : fields)
        pieces.append(name + u'=' + value);
    return pieces.join(QStringLiteral(", "));
}

// The name a person knows the signer by: its first O that is not empty, else all its fields.
QString organisationOf(const SubjectFields &fields)
{
    const QStringList organisations = valuesOf(fields, QStringLiteral("O"));
    for (const QString &o : organisations) {
        if (!o.trimmed().isEmpty())
            return o;
    }
    return fieldsText(fields);
}

QByteArray blockOf(const QString &name, const SubjectFields &fields)
{
    QString block = u'[' + escaped(name) + QStringLiteral("]\n");
    for (const auto &[field, value] : fields)
        block += field + u'=' + escaped(value) + u'\n';
    return block.toUtf8();
}

// Writes bytes as file, whole: a temporary beside it, readable by its owner alone, on the disk
// before it is renamed over the file (or over a link there, which is replaced). 0 or the
// system's error number.
int writeWhole(const QString &file, const QByteArray &bytes)
{
    const QFileInfo info(file);
    const NativeFile::Path folder = NativeFile::pathOf(info.absolutePath());
    NativeFile::Temporary temporary;
    int error = NativeFile::openTemporary(folder, NativeFile::pathOf(info.fileName()), &temporary);
    if (error != 0)
        return error;
#ifndef Q_OS_WIN
    if (::fchmod(temporary.handle, 0600) != 0)
        error = errno;
#endif
    if (error == 0)
        error = NativeFile::writeAll(temporary.handle, bytes.constData(), bytes.size());
    if (error == 0)
        error = NativeFile::flushData(temporary.handle);
    if (error == 0)
        error = NativeFile::place(&temporary, folder, NativeFile::pathOf(info.fileName()));
    if (error == 0)
        NativeFile::flushFolder(folder);
    NativeFile::discard(&temporary);
    return error;
}

KeptSigner::Placing placing(KeptSigner::Placing::Kind kind, const QString &text = QString())
{
    return {kind, text};
}

} // namespace

KeptSigner::KeptSigner(const QString &file) : m_file(file) {}

QString KeptSigner::userFile()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/norvel-dl/signers");
}

bool KeptSigner::kept(const QString &name, SubjectFields *fields, QString *problem) const
{
    fields->clear();
    problem->clear();
    Store store;
    if (m_file.isEmpty())
        return true;
    if (!readStore(m_file, &store, problem))
        return false;
    if (const Entry *entry = entryFor(store, name))
        *fields = entry->fields;
    return true;
}

KeptSigner::Placing KeptSigner::place(const QString &name, const SignatureVerdict &verdict,
                                      const std::function<int()> &rename) const
{
    using Kind = Placing::Kind;
    const auto placeUnkept = [&](Kind kind, const QString &why = QString()) {
        const int error = rename();
        return error == 0 ? placing(kind, why) : placing(Kind::NotPlaced, qt_error_string(error));
    };
    if (m_file.isEmpty()) {
        return verdict.accepted()
                   ? placeUnkept(Kind::NotKept, QStringLiteral("not kept: no configuration folder"))
                   : placeUnkept(Kind::Unsigned);
    }

    // The lock first, then the read: a signer another run keeps from now on is seen here.
    // The folder is made only for a signer to keep: an unsigned package with no folder finds
    // nothing kept, as it would have a moment before another run made it.
    const QString folder = QFileInfo(m_file).absolutePath();
    const bool folderMade = verdict.accepted() ? QDir().mkpath(folder) : QFileInfo(folder).isDir();
    QLockFile lock(m_file + QStringLiteral(".lock"));
    const bool locked = folderMade && lock.tryLock(LockWaitMs);
    if (!locked && lock.error() == QLockFile::LockFailedError) {
        return placing(Kind::Refused,
                       QStringLiteral("another run holds the kept signers (%1); try again, or "
                                      "remove that lock if no other run is going")
                           .arg(shownPath(m_file + QStringLiteral(".lock"))));
    }
    // Without the lock (a folder that cannot be written) the file is still read: a signer kept
    // there binds, and nothing new can be kept anyway.
    Store store;
    QString problem;
    if (!readStore(m_file, &store, &problem))
        return placing(Kind::Refused, unreadable(m_file, problem));

    if (const Entry *entry = entryFor(store, name)) {
        const QString where = QStringLiteral("the signer kept for %1 in %2")
                                  .arg(SignerRule::safeName(entry->name), shownPath(m_file));
        const QString expected = organisationOf(entry->fields);
        if (!verdict.accepted()) {
            return placing(Kind::Refused, QStringLiteral("no signature; %1 is %2")
                                              .arg(SignerRule::safeName(expected), where));
        }
        const SubjectFields found = keptFieldsOf(verdict.subject);
        if (!sameSigner(entry->fields, found)) {
            // Told so that the names can neither break the line nor pass for each other; the
            // whole fields where the organisations alone are the same.
            const QString signer =
                found.isEmpty() ? fieldsText(verdict.subject) : organisationOf(found);
            const bool alike = signer == expected;
            const QString expectedText = alike ? fieldsText(entry->fields) : expected;
            const QString signerText = alike ? fieldsText(found) : signer;
            return placing(Kind::Refused,
                           QStringLiteral("not signed by %1; signed by %2 (%3)")
                               .arg(SignerRule::safeName(expectedText),
                                    SignerRule::safeName(signerText, expectedText), where));
        }
        return placeUnkept(Kind::Held,
                           QStringLiteral("as kept for %1 in %2")
                               .arg(SignerRule::safeName(entry->name), shownPath(m_file)));
    }

    if (!verdict.accepted())
        return placeUnkept(Kind::Unsigned);
    const SubjectFields fields = keptFieldsOf(verdict.subject);
    if (!namesOrganisation(fields)) {
        return placeUnkept(Kind::NotKept,
                           QStringLiteral("not kept: its certificate names no organisation (O)"));
    }
    if (const int error = rename())
        return placing(Kind::NotPlaced, qt_error_string(error));
    if (!folderMade) {
        return placing(
            Kind::NotKept,
            QStringLiteral("not kept: the folder %1 cannot be made").arg(shownPath(folder)));
    }
    QByteArray bytes = store.bytes;
    if (bytes.trimmed().isEmpty()) {
        bytes = QByteArrayLiteral(
            "# The signer each package keeps (norvel-dl). Delete a package's block to forget its\n"
            "# signer, or this file to forget them all; see norvel-dl(1).\n");
    } else if (!bytes.endsWith('\n')) {
        bytes += '\n';
    }
    bytes += '\n' + blockOf(name, fields);
    if (const int error = writeWhole(m_file, bytes)) {
        return placing(Kind::NotKept, QStringLiteral("not kept: %1 cannot be written (%2)")
                                          .arg(shownPath(m_file), qt_error_string(error)));
    }
    return placing(
        Kind::Kept,
        QStringLiteral("kept for %1 in %2").arg(SignerRule::safeName(name), shownPath(m_file)));
}
