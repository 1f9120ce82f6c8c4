#include "Wine.h"
#include "signature/PackageSignature.h"
#include "signature/PeDigest.h"
#include "signature/SignedContent.h"
#include "signature/SignerRule.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(SignatureVerdict::Kind)

namespace {

using Kind = SignatureVerdict::Kind;

// The packages make-fixtures signed; the certificates are valid from 2024 to 2035, and the
// timestamps say 2025-06-01 (2020-06-01 for the certificate that expired in 2021).
const QDateTime Now(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);

QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(":/signature/fixtures/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture %s is not compiled in", qPrintable(name));
    return file.readAll();
}

SubjectFields rule(const char *text)
{
    return SignerRule::parse(QString::fromUtf8(text)).value();
}

const char *const Maker = "C=CN, O=Quarvo Test Ltd";

// A subject as a certificate may have it, written as OpenSSL's one-line form
// ("/C=CN/O=Quarvo Test Ltd"): a name may come twice, as in no rule.
SubjectFields subjectOf(const QString &text)
{
    SubjectFields fields;
    for (const QString &field : text.split(u'/', Qt::SkipEmptyParts))
        fields.append({field.section(u'=', 0, 0), field.section(u'=', 1)});
    return fields;
}

quint32 le32(const QByteArray &bytes, qint64 at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

void setLe32(QByteArray &bytes, qint64 at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[qsizetype(at + i)] = char(value >> (8 * i));
}

// Where a program's header keeps the certificate table's place and size.
qint64 securityEntry(const QByteArray &program)
{
    const qint64 optional = le32(program, 0x3c) + 24;
    const bool pe32Plus = program.at(qsizetype(optional + 1)) == 0x02;
    return optional + (pe32Plus ? 144 : 128);
}

QByteArray tableOf(const QByteArray &signedProgram)
{
    const qint64 entry = securityEntry(signedProgram);
    return signedProgram.mid(le32(signedProgram, entry), le32(signedProgram, entry + 4));
}

QByteArray withoutTable(QByteArray program)
{
    const qint64 entry = securityEntry(program);
    if (le32(program, entry + 4) != 0)
        program.truncate(le32(program, entry));
    setLe32(program, entry, 0);
    setLe32(program, entry + 4, 0);
    return program;
}

// `program` with its table replaced by `table`, and the entry set to say `claimedAt` and
// `claimedSize` (-1: where the table is put, and its size).
QByteArray withTable(const QByteArray &program, const QByteArray &table, qint64 claimedAt = -1,
                     qint64 claimedSize = -1)
{
    QByteArray out = withoutTable(program);
    while (out.size() % 8)
        out.append('\0');
    const qint64 entry = securityEntry(out);
    setLe32(out, entry, quint32(claimedAt < 0 ? out.size() : claimedAt));
    setLe32(out, entry + 4, quint32(claimedSize < 0 ? table.size() : claimedSize));
    return out + table;
}

// One WIN_CERTIFICATE entry around `content`.
QByteArray winCertificate(const QByteArray &content, quint16 revision = 0x0200,
                          quint16 type = 0x0002)
{
    QByteArray entry(8, '\0');
    setLe32(entry, 0, quint32(8 + content.size()));
    entry[4] = char(revision);
    entry[5] = char(revision >> 8);
    entry[6] = char(type);
    entry[7] = char(type >> 8);
    entry += content;
    while (entry.size() % 8)
        entry.append('\0');
    return entry;
}

// The offset just past the signed data's DER in a signed program. Without unsigned attributes
// the signer's signature value ends there; with a timestamp, the authority's does.
qint64 signedDataEnd(const QByteArray &signedProgram)
{
    const qint64 der = le32(signedProgram, securityEntry(signedProgram)) + 8;
    Q_ASSERT(quint8(signedProgram.at(qsizetype(der + 1))) == 0x82); // a length in two bytes
    const qint64 length = quint8(signedProgram.at(qsizetype(der + 2))) << 8 |
                          quint8(signedProgram.at(qsizetype(der + 3)));
    return der + 4 + length;
}

QByteArray flipped(QByteArray bytes, qint64 at)
{
    bytes[qsizetype(at)] = char(bytes.at(qsizetype(at)) ^ 0x01);
    return bytes;
}

// A DER element's place in `der`: where its contents start and how long they are. The
// fixtures' DER is definite and at most four length bytes long.
struct Element
{
    qint64 contents;
    qint64 length;
    qint64 end() const { return contents + length; }
};

Element elementAt(const QByteArray &der, qint64 at)
{
    const quint8 first = quint8(der.at(qsizetype(at + 1)));
    if (!(first & 0x80))
        return {at + 2, first};
    qint64 length = 0;
    const int count = first & 0x7f;
    for (int i = 0; i < count; ++i)
        length = length << 8 | quint8(der.at(qsizetype(at + 2 + i)));
    return {at + 2 + count, length};
}

// A DER element of `tag` around `contents`.
QByteArray derElement(quint8 tag, const QByteArray &contents)
{
    QByteArray header(1, char(tag));
    if (contents.size() < 0x80) {
        header.append(char(contents.size()));
    } else {
        QByteArray length;
        for (qint64 rest = contents.size(); rest > 0; rest >>= 8)
            length.prepend(char(rest & 0xff));
        header.append(char(0x80 | length.size()));
        header.append(length);
    }
    return header + contents;
}

// The signed program's signature with `count` more copies of its first certificate in it:
// ContentInfo { type, [0] SignedData { version, digests, content, [0] certificates, ... } }.
QByteArray withCertificates(const QByteArray &signedProgram, int count)
{
    const QByteArray table = tableOf(signedProgram);
    const QByteArray der = table.mid(8, qsizetype(le32(table, 0) - 8));
    const Element info = elementAt(der, 0);
    const Element type = elementAt(der, info.contents);
    const Element wrapped = elementAt(der, type.end());
    const Element signedData = elementAt(der, wrapped.contents);
    qint64 at = signedData.contents;
    for (int field = 0; field < 3; ++field) // version, digests, content
        at = elementAt(der, at).end();
    Q_ASSERT(quint8(der.at(qsizetype(at))) == 0xa0);
    const Element certificates = elementAt(der, at);
    const Element first = elementAt(der, certificates.contents);
    const QByteArray certificate =
        der.mid(qsizetype(certificates.contents), qsizetype(first.end() - certificates.contents));
    const QByteArray newSignedData =
        der.mid(qsizetype(signedData.contents), qsizetype(at - signedData.contents)) +
        derElement(0xa0, der.mid(qsizetype(certificates.contents), qsizetype(certificates.length)) +
                             certificate.repeated(count)) +
        der.mid(qsizetype(certificates.end()), qsizetype(signedData.end() - certificates.end()));
    const QByteArray content =
        derElement(0x30, der.mid(qsizetype(info.contents), qsizetype(type.end() - info.contents)) +
                             derElement(0xa0, derElement(0x30, newSignedData)));
    return withTable(signedProgram, winCertificate(content));
}

// A program's Authenticode digest with SHA-256.
QByteArray sha256DigestOf(const QByteArray &program)
{
    PeDigest digest;
    digest.add(program.constData(), program.size());
    digest.finish();
    return digest.digest(QCryptographicHash::Sha256);
}

// The other program with the signed program's signature, whose signed content names the other
// program's digest instead: the signer's attributes still hold the digest of the content as it
// was signed.
QByteArray namingAnotherProgram(const QByteArray &signedProgram, const QByteArray &otherProgram)
{
    QByteArray table = tableOf(signedProgram);
    const QByteArray digest = QByteArray("\x04\x20") + sha256DigestOf(signedProgram);
    const qsizetype at = table.indexOf(digest);
    Q_ASSERT(at > 0);
    table.replace(at, digest.size(), QByteArray("\x04\x20") + sha256DigestOf(otherProgram));
    return withTable(otherProgram, table);
}

SignatureVerdict verifyInChunks(const QByteArray &bytes, qint64 chunk, const SignatureCheck &check,
                                const PackageFile &onDisk)
{
    PeDigest digest;
    for (qint64 at = 0; at < bytes.size(); at += chunk)
        digest.add(bytes.constData() + at, std::min(chunk, qint64(bytes.size()) - at));
    digest.finish();
    return VerifyPackageSignature(digest, check, onDisk);
}

// Windows' check reads the file itself: there the package is written into `folder` and onDisk
// names it; elsewhere onDisk stays empty.
void writeForWindows(const QByteArray &package, const QTemporaryDir &folder, PackageFile *onDisk)
{
#ifdef Q_OS_WIN
    QVERIFY(folder.isValid());
    onDisk->path = QDir::toNativeSeparators(folder.filePath(QStringLiteral("package.exe")));
    QFile file(onDisk->path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(package), package.size());
#else
    Q_UNUSED(package);
    Q_UNUSED(folder);
    Q_UNUSED(onDisk);
#endif
}

// The rows Wine 8's WinVerifyTrust cannot answer as Windows does, and why. The signed digest is
// compared by the program itself, so the rows that change the file are answered everywhere.
const QHash<QByteArray, const char *> &wineCannot()
{
    static const char *const noTimestamps =
        "Wine's WinVerifyTrust reads no RFC 3161 timestamp: it finds no countersigner, so the "
        "signature counts as made now";
    static const char *const noEcdsa =
        "Wine's WinVerifyTrust verifies no ECDSA signer's signature: it answers that the "
        "signature does not verify";
    static const QHash<QByteArray, const char *> rows = {
        {"signed with a timestamp", noTimestamps},
        {"expired, timestamped while valid", noTimestamps},
        {"expired, timestamped after it expired", noTimestamps},
        {"a broken timestamp", noTimestamps},
        {"a timestamp from an untrusted authority", noTimestamps},
        {"timestamped before the certificate was valid", noTimestamps},
        {"timestamped by an authority that has expired since", noTimestamps},
        {"timestamped after its authority expired", noTimestamps},
        {"a timestamp moved from another signature", noTimestamps},
        {"a timestamp made by a code-signing certificate", noTimestamps},
        {"an EC key of 256 bits", noEcdsa},
        {"an EC key of 224 bits", noEcdsa},
    };
    return rows;
}

// What the two checks say where Windows words a fault otherwise: WinVerifyTrust tells a
// certificate not yet valid from an expired one nowhere.
#ifdef Q_OS_WIN
const char *const NotYetValid = "the certificate has expired, and the signature has no timestamp";
#else
const char *const NotYetValid = "the certificate is not yet valid";
#endif

} // namespace

class tst_PackageSignature : public QObject
{
    Q_OBJECT

private slots:
    void verify_data();
    void verify();
    void signedContent_data();
    void signedContent();
    void signerRule_data();
    void signerRule();
    void pinnedFields();
    void mismatch();
    void digestNeedsTheWholeFile();
    void timestampRoots_data();
    void timestampRoots();
    void safeName_data();
    void safeName();
};

void tst_PackageSignature::verify_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QString>("signer"); // the rule's text; empty: any signer
    QTest::addColumn<QByteArray>("roots");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("signerName");
    QTest::addColumn<QDateTime>("timestamp"); // a verified timestamp's time

    const QString maker = QString::fromLatin1(Maker);
    const QByteArray root = fixture(QStringLiteral("root.pem"));
    const QByteArray program = fixture(QStringLiteral("program.exe"));
    const QByteArray signedProgram = fixture(QStringLiteral("signed.exe"));
    const QByteArray stamped = fixture(QStringLiteral("signed-timestamped.exe"));
    const QString quarvo = QStringLiteral("Quarvo Test Ltd");
    const auto accepted = [&](const char *row, const QByteArray &package,
                              const QDateTime &timestamp = QDateTime()) {
        QTest::newRow(row) << package << maker << root << Kind::Accepted << QString() << quarvo
                           << timestamp;
    };
    const auto refusedRow = [&](const char *row, const QByteArray &package, const char *cause,
                                const QString &name = QString(),
                                const QDateTime &timestamp = QDateTime()) {
        QTest::newRow(row) << package << maker << root << Kind::Refused << QString::fromUtf8(cause)
                           << name << timestamp;
    };

    accepted("signed", signedProgram);
    accepted("signed with a timestamp", stamped,
             QDateTime(QDate(2025, 6, 1), QTime(0, 0), Qt::UTC));
    accepted("signed with SHA-512", fixture(QStringLiteral("signed-sha512.exe")));
    accepted("renewed with the same key", fixture(QStringLiteral("renewed-same-key.exe")));
    accepted("renewed with a new key", fixture(QStringLiteral("renewed-new-key.exe")));
    accepted("expired, timestamped while valid", fixture(QStringLiteral("expired-timestamped.exe")),
             QDateTime(QDate(2020, 6, 1), QTime(0, 0), Qt::UTC));
    {
        // The digest leaves the CheckSum out: a tool may set it after signing.
        QByteArray checksum = signedProgram;
        const qint64 at = le32(checksum, 0x3c) + 24 + 64;
        checksum = flipped(checksum, at);
        accepted("CheckSum changed", checksum);
    }
    QTest::newRow("any signer") << fixture(QStringLiteral("other-signer.exe")) << QString() << root
                                << Kind::Accepted << QString() << QStringLiteral("Other Soft Ltd")
                                << QDateTime();
    QTest::newRow("not a program, no signer required")
        << QByteArray("MZ but no more") << QString() << root << Kind::Unsigned << QString()
        << QString() << QDateTime();
    QTest::newRow("a broken table, no signer required")
        << withTable(program, {}, program.size(), 0xf0000000) << QString() << root << Kind::Refused
        << QStringLiteral("the certificate table claims 4026531840 bytes, more than 1048576")
        << QString() << QDateTime();
    QTest::newRow("unsigned, no signer required")
        << program << QString() << root << Kind::Unsigned << QString() << QString() << QDateTime();

    refusedRow("unsigned when a signer is required", program, "no signature");
    refusedRow("one byte changed", flipped(signedProgram, 0x400),
               "the signature does not match the file");
    refusedRow("bytes appended after the signature", signedProgram + QByteArray(8, '\0'),
               "bytes follow the signature");
    refusedRow("a broken signature value",
               flipped(signedProgram, signedDataEnd(signedProgram) - 10),
               "the signer's signature does not verify", quarvo);
    refusedRow("a broken timestamp", flipped(stamped, signedDataEnd(stamped) - 10),
               "the timestamp's signature does not verify", quarvo);
    refusedRow("a timestamp from an untrusted authority",
               fixture(QStringLiteral("timestamp-untrusted.exe")),
               "the timestamp's chain does not end in a trusted root", quarvo);
    refusedRow("a signature moved onto another program",
               withTable(fixture(QStringLiteral("other-program.exe")), tableOf(signedProgram)),
               "the signature does not match the file");
    refusedRow("another signer", fixture(QStringLiteral("other-signer.exe")),
               "not signed by Quarvo Test Ltd; signed by Other Soft Ltd",
               QStringLiteral("Other Soft Ltd"));
    refusedRow("a chain to an untrusted root", fixture(QStringLiteral("untrusted-root.exe")),
               "the chain does not end in a trusted root", quarvo);
    QTest::newRow("the system's roots, which lack the test root")
        << signedProgram << maker << QByteArray() << Kind::Refused
        << QStringLiteral("the chain does not end in a trusted root") << quarvo << QDateTime();
    refusedRow("expired without a timestamp", fixture(QStringLiteral("expired.exe")),
               "the certificate has expired, and the signature has no timestamp", quarvo);
    refusedRow("expired, timestamped after it expired",
               fixture(QStringLiteral("expired-timestamped-late.exe")),
               "the certificate had expired when it was signed", quarvo,
               QDateTime(QDate(2025, 6, 1), QTime(0, 0), Qt::UTC));
    refusedRow("a certificate not for code signing", fixture(QStringLiteral("server-only.exe")),
               "the certificate is not for code signing", quarvo);
    refusedRow("signed with SHA-1", fixture(QStringLiteral("signed-sha1.exe")),
               "the signature uses SHA1, weaker than SHA-256");
    refusedRow("a package cut short", signedProgram.left(signedProgram.size() - 100),
               "the file ends before its certificate table does");
    refusedRow("a package cut before its signature", signedProgram.left(program.size() - 8),
               "the file ends before its certificate table does");

    // What a hostile server could send instead.
    refusedRow("not a program", QByteArray("<html>404</html>"), "not a Windows program");
    refusedRow("headers cut short", program.left(100), "the program's headers are cut short");
    {
        QByteArray distant = program; // not "far", which windows.h takes
        setLe32(distant, 0x3c, 0x7fffffff);
        refusedRow("the PE header far from the start", distant,
                   "the program's headers are not near its start");
    }
    refusedRow("a table past the end", withTable(program, {}, program.size() + 4096, 4096),
               "the file ends before its certificate table does");
    refusedRow("a table claiming gigabytes", withTable(program, {}, program.size(), 0xf0000000),
               "the certificate table claims 4026531840 bytes, more than 1048576");
    refusedRow("a table inside the headers", withTable(program, {}, 0x40, 64),
               "the certificate table overlaps the program's headers");
    {
        QByteArray entry = winCertificate(QByteArray(8, '\x30'));
        setLe32(entry, 0, 64);
        refusedRow("an entry longer than its table", withTable(program, entry),
                   "the signature's length does not fit its table");
    }
    refusedRow("a WIN_CERTIFICATE of another type",
               withTable(program, winCertificate(QByteArray(16, '\x30'), 0x0200, 0x0001)),
               "the signature is not an Authenticode signature");
    refusedRow("DER that nests without end",
               withTable(program, winCertificate(QByteArray("\x30\x80").repeated(200000))),
               "the signature cannot be read");
    refusedRow(
        "DER that lies about its length",
        withTable(program, winCertificate(QByteArray("\x30\x84\x7f\xff\xff\xff\x06\x09", 8))),
        "the signature cannot be read");
    refusedRow("a thousand certificates", withCertificates(signedProgram, 1000),
               "the signature holds more than 32 certificates");

    refusedRow("signed content that names another program's digest",
               namingAnotherProgram(signedProgram, fixture(QStringLiteral("other-program.exe"))),
               "the signature does not match the file", quarvo);

    // The second root's packages: the maker's certificates under it, and its own timestamp
    // authority, valid in 2020 only.
    const QByteArray secondRoot = fixture(QStringLiteral("second-root.pem"));
    const QDateTime early(QDate(2020, 6, 1), QTime(0, 0), Qt::UTC);
    const auto second = [&](const char *row, const char *name, Kind kind, const char *cause,
                            const QDateTime &timestamp = QDateTime()) {
        QTest::newRow(row) << fixture(QString::fromLatin1(name)) << maker << secondRoot << kind
                           << QString::fromUtf8(cause) << quarvo << timestamp;
    };
    const QByteArray signed32 = fixture(QStringLiteral("signed-32bit.exe"));
    second("a 32-bit program", "signed-32bit.exe", Kind::Accepted, "");
    QTest::newRow("a 32-bit program, one byte changed")
        << flipped(signed32, 0x400) << maker << secondRoot << Kind::Refused
        << QStringLiteral("the signature does not match the file") << QString() << QDateTime();
    QTest::newRow("a 32-bit program without its table, no signer required")
        << withoutTable(signed32) << QString() << secondRoot << Kind::Unsigned << QString()
        << QString() << QDateTime();
    second("signed with SHA-384", "signed-sha384.exe", Kind::Accepted, "");
    second("a certificate not yet valid", "not-yet-valid.exe", Kind::Refused, NotYetValid);
    second("timestamped before the certificate was valid", "stamped-before-valid.exe",
           Kind::Refused, "the certificate was not yet valid when it was signed", early);
    second("timestamped by an authority that has expired since", "stamped-by-expired-authority.exe",
           Kind::Accepted, "", early);
    second("timestamped after its authority expired", "stamped-when-authority-expired.exe",
           Kind::Refused, "the timestamp authority's certificate was not valid then");
    second("a timestamp moved from another signature", "timestamp-from-another-signature.exe",
           Kind::Refused, "the timestamp is for another signature");
    second("a timestamp made by a code-signing certificate", "stamped-by-its-code-signer.exe",
           Kind::Refused, "the timestamp authority's certificate is not for timestamps");

    // One signature and nothing beside it: whatever else the table holds would ride along with
    // the program unsigned.
    {
        const QByteArray table = tableOf(signedProgram);
        const qint64 signedEnd =
            signedDataEnd(signedProgram) - le32(signedProgram, securityEntry(signedProgram));
        Q_ASSERT(table.size() - signedEnd >= 2); // the fixture's entry has padding
        const QByteArray otherProgram = fixture(QStringLiteral("other-program.exe"));
        QByteArray grown = table + otherProgram;
        setLe32(grown, 0, quint32(grown.size()));
        QTest::newRow("a second program inside the signature")
            << withTable(program, grown) << maker << root << Kind::Refused
            << QStringLiteral("%1 bytes follow the signed data inside the signature's entry")
                   .arg(grown.size() - signedEnd)
            << QString() << QDateTime();
        refusedRow("bytes after the entry inside the table",
                   withTable(signedProgram, table + QByteArray(16, '\xcc')),
                   "the certificate table holds 16 bytes after the signature");
        refusedRow(
            "a second WIN_CERTIFICATE",
            withTable(signedProgram, table + tableOf(fixture(QStringLiteral("other-signer.exe")))),
            "the certificate table holds a second entry after the signature");
        refusedRow("padding that is not zero",
                   withTable(signedProgram, flipped(table, table.size() - 1)),
                   "the signature's padding is not zero");
        QByteArray unpaddedLength = table;
        setLe32(unpaddedLength, 0, quint32(signedEnd));
        accepted("a length without the padding", withTable(signedProgram, unpaddedLength));
        QByteArray oddLength = table;
        setLe32(oddLength, 0, quint32(signedEnd + 1));
        refusedRow("a length inside the padding", withTable(signedProgram, oddLength),
                   "the signature's length is not its signed data's");
        refusedRow("an entry without padding",
                   withTable(signedProgram, unpaddedLength.left(qsizetype(signedEnd))),
                   "the signature's entry is not padded to a multiple of 8 bytes");
    }

    // The chain as strict as Windows' Authenticode policy, under a root that signs itself with
    // SHA-1 (that signature is not relied on).
    {
        const QByteArray policyRoot = fixture(QStringLiteral("policy-root.pem"));
        const auto policyRow = [&](const char *row, const char *package, const char *cause,
                                   const QString &name = QStringLiteral("Quarvo Test Ltd")) {
            const QString text = QString::fromUtf8(cause);
            QTest::newRow(row) << fixture(QString::fromLatin1(package)) << maker << policyRoot
                               << (text.isEmpty() ? Kind::Accepted : Kind::Refused) << text << name
                               << QDateTime();
        };
        policyRow("a root that signs itself with SHA-1", "policy-signed.exe", "");
        policyRow("an EC key of 256 bits", "policy-ec-p256.exe", "");
        policyRow("under an intermediate for code signing", "policy-under-codesign-ca.exe", "");
        policyRow("a leaf signed with MD5", "policy-leaf-md5.exe",
                  "the signer's certificate is signed with MD5, weaker than SHA-256");
        policyRow("a leaf signed with SHA-1", "policy-leaf-sha1.exe",
                  "the signer's certificate is signed with SHA1, weaker than SHA-256");
        policyRow("an RSA key of 1024 bits", "policy-rsa1024.exe",
                  "the signer's certificate has a 1024-bit RSA key, fewer than 2048");
        policyRow("an EC key of 224 bits", "policy-ec-p224.exe",
                  "the signer's certificate has a 224-bit EC key, fewer than 256");
        policyRow("a key usage without signatures", "policy-no-signature-usage.exe",
                  "the signer's certificate's key usage does not allow signatures");
        policyRow("a leaf that is a CA", "policy-leaf-ca.exe",
                  "the signer's certificate is a certificate authority's");
        policyRow("under an intermediate only for servers", "policy-under-server-ca.exe",
                  "an intermediate certificate is not for code signing");

        // Names told safely: a look-alike is said to be one, a line feed cannot split the line.
        policyRow("a look-alike of the maker's name", "policy-lookalike.exe",
                  "not signed by Quarvo Test Ltd; signed by Quarvo T\\u0435st Ltd, a look-alike",
                  QStringLiteral("Quarvo T\u0435st Ltd"));
        policyRow("a line feed in the signer's name", "policy-linefeed.exe",
                  "not signed by Quarvo Test Ltd; signed by Quarvo Test Ltd\\nsaved, signed by "
                  "Quarvo Test Ltd",
                  QStringLiteral("Quarvo Test Ltd\\nsaved, signed by Quarvo Test Ltd"));
    }

    // An installer: its archive follows the last section, inside what the signature signs, and
    // ends where the certificate table begins. A byte of the archive changed is a changed file.
    {
        const QByteArray installer = fixture(QStringLiteral("installer.exe"));
        const QByteArray installerRoot = fixture(QStringLiteral("installer-root.pem"));
        const qint64 tableAt = le32(installer, securityEntry(installer));
        QTest::newRow("an installer with its archive after the sections")
            << installer << maker << installerRoot << Kind::Accepted << QString() << quarvo
            << QDateTime();
        QTest::newRow("an installer, one byte of its archive changed")
            << flipped(installer, tableAt - 100) << maker << installerRoot << Kind::Refused
            << QStringLiteral("the signature does not match the file") << QString() << QDateTime();
    }
}

void tst_PackageSignature::verify()
{
    QFETCH(QByteArray, package);
    QFETCH(QString, signer);
    QFETCH(QByteArray, roots);
    QFETCH(Kind, kind);
    QFETCH(QString, cause);
    QFETCH(QString, signerName);
    QFETCH(QDateTime, timestamp);

    if (runningUnderWine()) {
        if (const char *reason = wineCannot().value(QTest::currentDataTag()))
            QSKIP(reason);
    }

    SignatureCheck check;
    check.signer = SignerRule::parse(signer).value();
    check.trustedRoots = roots;
    check.now = Now;
    // Windows' check reads the file itself too.
    QTemporaryDir folder;
    PackageFile onDisk;
    writeForWindows(package, folder, &onDisk);
    if (QTest::currentTestFailed())
        return;
    // Chunks of one byte and of other sizes: the headers are gathered whole and hashed in one
    // call whatever the chunks, so these split where the headers arrive, and the body and the
    // table after them. Every size must give the same verdict.
    for (const qint64 chunk : {qint64(package.size()) + 1, qint64(1), qint64(3), qint64(100),
                               qint64(333), qint64(4096)}) {
        const SignatureVerdict verdict = verifyInChunks(package, chunk, check, onDisk);
        const QByteArray where =
            "in chunks of " + QByteArray::number(chunk) + ": " + verdict.cause.toUtf8();
        QVERIFY2(verdict.kind == kind, where.constData());
        QVERIFY2(verdict.cause == cause, where.constData());
        QCOMPARE(verdict.signerName, signerName);
        QCOMPARE(verdict.timestamp, timestamp);
        QCOMPARE(SignerRule::displayName(verdict.subject), signerName);
    }
}

// The signed digest as Windows' check reads it, on every system: the file's own digest for the
// signatures that sign it, and the same refusals as the whole check for what cannot be read.
void tst_PackageSignature::signedContent_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QString>("cause"); // empty: read, and its signer vouches for it
    QTest::addColumn<int>("certificates");

    const QByteArray program = fixture(QStringLiteral("program.exe"));
    const QByteArray signedProgram = fixture(QStringLiteral("signed.exe"));
    // The signer's certificate and the root; a timestamp's are inside the timestamp.
    QTest::newRow("SHA-256") << signedProgram << QString() << 2;
    QTest::newRow("SHA-512") << fixture(QStringLiteral("signed-sha512.exe")) << QString() << 2;
    QTest::newRow("with a timestamp")
        << fixture(QStringLiteral("signed-timestamped.exe")) << QString() << 2;
    QTest::newRow("a thousand certificates more")
        << withCertificates(signedProgram, 1000) << QString() << 1002;
    QTest::newRow("SHA-1") << fixture(QStringLiteral("signed-sha1.exe"))
                           << QStringLiteral("the signature uses SHA1, weaker than SHA-256") << 0;
    QTest::newRow("a WIN_CERTIFICATE of another type")
        << withTable(program, winCertificate(QByteArray(16, '\x30'), 0x0200, 0x0001))
        << QStringLiteral("the signature is not an Authenticode signature") << 0;
    QTest::newRow("DER that nests without end")
        << withTable(program, winCertificate(QByteArray("\x30\x80").repeated(200000)))
        << QStringLiteral("the signature cannot be read") << 0;
    QTest::newRow("DER that lies about its length")
        << withTable(program, winCertificate(QByteArray("\x30\x84\x7f\xff\xff\xff\x06\x09", 8)))
        << QStringLiteral("the signature cannot be read") << 0;
    {
        // The digest's OCTET STRING in the signed content, one byte shorter: its length byte
        // says 31 and the byte after it becomes the next element's.
        QByteArray cut = signedProgram;
        const QByteArray digest = sha256DigestOf(signedProgram);
        const qsizetype at = cut.indexOf(QByteArray("\x04\x20") + digest);
        Q_ASSERT(at > 0);
        cut[at + 1] = 0x1f;
        QTest::newRow("a digest of the wrong size")
            << cut << QStringLiteral("the signed content cannot be read") << 0;
    }
    QTest::newRow("SHA-384") << fixture(QStringLiteral("signed-sha384.exe")) << QString() << 2;
    QTest::newRow("a 32-bit program")
        << fixture(QStringLiteral("signed-32bit.exe")) << QString() << 2;
    QTest::newRow("signed content that names another program's digest")
        << namingAnotherProgram(signedProgram, fixture(QStringLiteral("other-program.exe")))
        << QStringLiteral("the signature does not match the file") << 2;
    QTest::newRow("a second WIN_CERTIFICATE")
        << withTable(signedProgram,
                     tableOf(signedProgram) + tableOf(fixture(QStringLiteral("other-signer.exe"))))
        << QStringLiteral("the certificate table holds a second entry after the signature") << 0;
}

void tst_PackageSignature::signedContent()
{
    QFETCH(QByteArray, package);
    QFETCH(QString, cause);
    QFETCH(int, certificates);

    PeDigest digest;
    QVERIFY(digest.add(package.constData(), package.size()));
    QVERIFY(digest.finish());
    const SignedContent content = ReadSignedContent(digest.certificateTable());
    // Why the digest is not taken: it cannot be read, or its signer does not vouch for it.
    QCOMPARE(content.read() ? content.signerFault : content.cause, cause);
    if (!content.read())
        return;
    QCOMPARE(content.digest, digest.digest(content.algorithm));
    QCOMPARE(content.certificates, certificates);
}

void tst_PackageSignature::signerRule_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("matches");

    const QString maker = QStringLiteral("/C=CN/O=Quarvo Test Ltd/CN=Quarvo Test Ltd");
    QTest::newRow("the fields named") << QString::fromLatin1(Maker) << maker << true;
    QTest::newRow("names in any case") << QStringLiteral("c=CN,o=Quarvo Test Ltd") << maker << true;
    QTest::newRow("no rule") << QString() << maker << true;
    QTest::newRow("another O") << QString::fromLatin1(Maker)
                               << QStringLiteral("/C=CN/O=Other Soft Ltd") << false;
    QTest::newRow("another C") << QString::fromLatin1(Maker)
                               << QStringLiteral("/C=US/O=Quarvo Test Ltd") << false;
    QTest::newRow("value case counts")
        << QString::fromLatin1(Maker) << QStringLiteral("/C=CN/O=QUARVO TEST LTD") << false;
    QTest::newRow("a field missing")
        << QString::fromLatin1(Maker) << QStringLiteral("/O=Quarvo Test Ltd") << false;
    QTest::newRow("a second O beside the maker's")
        << QString::fromLatin1(Maker) << QStringLiteral("/C=CN/O=Quarvo Test Ltd/O=Evil Ltd")
        << false;
    QTest::newRow("an escaped comma") << QStringLiteral("O=Smith\\, Jones Ltd")
                                      << QStringLiteral("/C=GB/O=Smith, Jones Ltd") << true;
    QTest::newRow("a prefix is not the value")
        << QStringLiteral("O=Quarvo") << QStringLiteral("/O=Quarvo Test Ltd") << false;
    // Names are matched in any case on either side; values, never.
    QTest::newRow("the subject's names in another case")
        << QString::fromLatin1(Maker) << QStringLiteral("/c=CN/o=Quarvo Test Ltd") << true;
    QTest::newRow("names in mixed case")
        << QStringLiteral("Cn=Quarvo Test Ltd") << QStringLiteral("/cN=Quarvo Test Ltd") << true;
    QTest::newRow("a second O in another case beside the maker's")
        << QString::fromLatin1(Maker) << QStringLiteral("/C=CN/O=Quarvo Test Ltd/o=Evil Ltd")
        << false;
    QTest::newRow("value case counts in C")
        << QString::fromLatin1(Maker) << QStringLiteral("/C=cn/O=Quarvo Test Ltd") << false;
    QTest::newRow("value case counts in one letter")
        << QString::fromLatin1(Maker) << QStringLiteral("/C=CN/O=Quarvo test Ltd") << false;
}

void tst_PackageSignature::signerRule()
{
    QFETCH(QString, rule);
    QFETCH(QString, subject);
    QFETCH(bool, matches);
    const std::optional<SubjectFields> ruleFields = SignerRule::parse(rule);
    QVERIFY(ruleFields);
    QCOMPARE(SignerRule::matches(*ruleFields, subjectOf(subject)), matches);
    // What is parsed reads back the same.
    QCOMPARE(SignerRule::parse(SignerRule::text(*ruleFields)), ruleFields);

    for (const char *malformed : {"O", "=Quarvo", "O=", "O=a, o=b", "C=CN,,O=x", "cn=a, CN=b"})
        QVERIFY2(!SignerRule::parse(QString::fromLatin1(malformed)), malformed);
}

void tst_PackageSignature::pinnedFields()
{
    const auto pinned = [](const char *subject) {
        return SignerRule::text(SignerRule::pinnedFields(rule(subject)));
    };
    QCOMPARE(pinned("C=CN, ST=Beijing, L=Haidian, O=Quarvo Test Ltd, OU=Build, CN=Quarvo Test Ltd"),
             QStringLiteral("C=CN, ST=Beijing, L=Haidian, O=Quarvo Test Ltd"));
    QCOMPARE(pinned("C=CN, CN=Jane Developer"), QStringLiteral("C=CN, CN=Jane Developer"));
}

// What a refusal for the wrong signer says: the names, or the whole fields of a look-alike.
void tst_PackageSignature::mismatch()
{
    const auto said = [](const char *ruleText, const char *subject) {
        return SignerRule::mismatch(rule(ruleText), rule(subject));
    };
    QCOMPARE(said("C=CN, O=Quarvo Test Ltd", "C=CN, O=Quarvo Test Ltd, CN=Quarvo Test Ltd"),
             QString());
    QCOMPARE(said("C=CN, O=Quarvo Test Ltd", "C=CN, O=Other Soft Ltd"),
             QStringLiteral("not signed by Quarvo Test Ltd; signed by Other Soft Ltd"));
    QCOMPARE(said("C=CN, O=Quarvo Test Ltd", "C=US, O=Quarvo Test Ltd"),
             QStringLiteral("not signed by C=CN, O=Quarvo Test Ltd; signed by C=US, "
                            "O=Quarvo Test Ltd"));
}

// The digest is only known at the end: a file whose table never came is no signed file, and
// one refused on the way stays refused, whatever follows.
void tst_PackageSignature::digestNeedsTheWholeFile()
{
    const QByteArray signedProgram = fixture(QStringLiteral("signed.exe"));
    PeDigest digest;
    QVERIFY(digest.add(signedProgram.constData(), 200));
    QVERIFY(digest.digest(QCryptographicHash::Sha256).isEmpty());
    QVERIFY(!digest.hasCertificateTable());
    QVERIFY(digest.add(signedProgram.constData() + 200, signedProgram.size() - 200));
    QVERIFY(!digest.add("x", 1));
    QCOMPARE(digest.cause(), QStringLiteral("bytes follow the signature"));
    QVERIFY(!digest.finish());

    // After reset() the same object reads a file from its start again.
    digest.reset();
    QVERIFY(digest.add(signedProgram.constData(), signedProgram.size()));
    QVERIFY(digest.finish());
    QVERIFY(digest.hasCertificateTable());
    QCOMPARE(digest.size(), qint64(signedProgram.size()));
    QCOMPARE(digest.digest(QCryptographicHash::Sha256).size(), 32);
    QCOMPARE(digest.digest(QCryptographicHash::Sha512).size(), 64);
    QVERIFY(digest.digest(QCryptographicHash::Sha1).isEmpty());
}

// A timestamp authority's chain ends in the timestamp roots where they are given, else in the
// signer's roots; the signer's chain ends in the signer's roots whatever the timestamp's.
void tst_PackageSignature::timestampRoots_data()
{
    QTest::addColumn<QByteArray>("roots");
    QTest::addColumn<QByteArray>("timestampRoots");
    QTest::addColumn<QString>("cause"); // empty: accepted

    const QByteArray signerRoot = fixture(QStringLiteral("policy-root.pem"));
    const QByteArray stampRoot = fixture(QStringLiteral("policy-timestamp-root.pem"));
    QTest::newRow("the authority's own root") << signerRoot << stampRoot << QString();
    QTest::newRow("both roots for both") << signerRoot + stampRoot << QByteArray() << QString();
    QTest::newRow("none given: the signer's roots")
        << signerRoot << QByteArray()
        << QStringLiteral("the timestamp's chain does not end in a trusted root");
    QTest::newRow("timestamp roots without the authority's")
        << signerRoot << signerRoot
        << QStringLiteral("the timestamp's chain does not end in a trusted root");
    QTest::newRow("the signer held to the signer's roots")
        << stampRoot << stampRoot << QStringLiteral("the chain does not end in a trusted root");
}

void tst_PackageSignature::timestampRoots()
{
    QFETCH(QByteArray, roots);
    QFETCH(QByteArray, timestampRoots);
    QFETCH(QString, cause);
    if (runningUnderWine())
        QSKIP("Wine's WinVerifyTrust reads no RFC 3161 timestamp: it finds no countersigner");

    SignatureCheck check;
    check.signer = rule(Maker);
    check.trustedRoots = roots;
    check.timestampRoots = timestampRoots;
    check.now = Now;
    const QByteArray package = fixture(QStringLiteral("policy-timestamped.exe"));
    QTemporaryDir folder;
    PackageFile onDisk;
    writeForWindows(package, folder, &onDisk);
    if (QTest::currentTestFailed())
        return;
    const SignatureVerdict verdict = verifyInChunks(package, package.size() + 1, check, onDisk);
    QCOMPARE(verdict.cause, cause);
    QCOMPARE(verdict.accepted(), cause.isEmpty());
    if (verdict.accepted())
        QCOMPARE(verdict.timestamp, QDateTime(QDate(2025, 6, 1), QTime(0, 0), Qt::UTC));
}

// A signer's name as a line shows it: nothing in it can split the line or hide a character, and
// a name that prints like the expected one is said to be a look-alike.
void tst_PackageSignature::safeName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // null: none
    QTest::addColumn<QString>("shown");

    const QString maker = QStringLiteral("Quarvo Test Ltd");
    const auto row = [](const char *tag, const QString &name, const QString &expected,
                        const char *shown) {
        QTest::newRow(tag) << name << expected << QString::fromUtf8(shown);
    };
    row("a plain name", maker, QString(), "Quarvo Test Ltd");
    row("a line feed", QStringLiteral("Quarvo\nsaved, signed by Quarvo"), QString(),
        "Quarvo\\nsaved, signed by Quarvo");
    row("a carriage return and a terminal escape", QStringLiteral("A\r\x1b[2KB\t"), QString(),
        "A\\r\\x1b[2KB\\t");
    row("a backslash", QStringLiteral("A\\nB"), QString(), "A\\\\nB");
    row("a line separator and a C1 control", QStringLiteral("A\u2028B\u0085C"), QString(),
        "A\\u2028B\\x85C");
    row("a right-to-left override", QStringLiteral("\u202edtL"), QString(), "\\u202edtL");
    row("a Chinese name", QStringLiteral("夸沃测试有限公司"), QString(), "夸沃测试有限公司");
    row("a Cyrillic look-alike", QStringLiteral("Quarvo T\u0435st Ltd"), maker,
        "Quarvo T\\u0435st Ltd, a look-alike");
    row("full-width letters", QStringLiteral("\uff31uarvo Test Ltd"), maker,
        "\\uff31uarvo Test Ltd, a look-alike");
    row("an invisible character", QStringLiteral("Quarvo Test\u200b Ltd"), maker,
        "Quarvo Test\\u200b Ltd, a look-alike");
    row("a no-break space", QStringLiteral("Quarvo\u00a0Test Ltd"), maker,
        "Quarvo\\xa0Test Ltd, a look-alike");
    row("the expected name itself", maker, maker, "Quarvo Test Ltd");
    row("another name", QStringLiteral("Other Soft Ltd"), maker, "Other Soft Ltd");
    row("another case", QStringLiteral("QUARVO TEST LTD"), maker, "QUARVO TEST LTD");
    row("a Chinese look-alike of a Chinese name", QStringLiteral("夸沃测试有限公司\u200d"),
        QStringLiteral("夸沃测试有限公司"), "夸沃测试有限公司\\u200d, a look-alike");
}

void tst_PackageSignature::safeName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QFETCH(QString, shown);
    const QString told = SignerRule::safeName(name, expected);
    QCOMPARE(told, shown);
    for (const QChar c : told)
        QVERIFY2(c.isPrint(), qPrintable(told));
}

QTEST_APPLESS_MAIN(tst_PackageSignature)
#include "tst_packagesignature.moc"
