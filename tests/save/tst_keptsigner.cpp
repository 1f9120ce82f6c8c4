#include "FileBytes.h"
#include "ReadOnlyMount.h"
#include "SignalLog.h"
#include "save/KeptSigner.h"
#include "save/PackageSigning.h"
#include "save/SaveSink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

// The signer a package name keeps when the build fixes none: the file that keeps it, read
// strictly and written whole, whatever is found at its path; which fields of a certificate are
// kept and how they compare; two runs at once; and what the lines say. The packages are
// tests/signature/make-fixtures' (the maker, C=CN, O=Quarvo Test Ltd; another signer, C=CN,
// O=Other Soft Ltd); other names are built here, since only their subject matters.

namespace {

bool isRoot()
{
#ifdef Q_OS_WIN
    return false;
#else
    return geteuid() == 0;
#endif
}

// One package saved through a sink of `signing`, as the window and the command line save it.
struct Saved
{
    bool placed = false;
    QString cause;   // when refused
    QString keeping; // when placed: PackageSigning::Placed::keeping
    QString signer;  // when placed: SignerText()
};

// Starts saving `bytes` as `name`; commit() finishes it.
class PackageSave
{
public:
    PackageSave(const PackageSigning &signing, const QString &folder, const QString &name,
                const QByteArray &bytes)
    {
        m_sink = signing.makeSink(folder, name, [this](const PackageSigning::Placed &placed) {
            m_saved.keeping = placed.keeping;
            m_saved.signer = SignerText(placed);
        });
        m_log.watch(static_cast<DownloadSink *>(m_sink.get()), &DownloadSink::committed,
                    QStringLiteral("committed"));
        m_ready = m_sink->prepare() && m_sink->append(bytes.constData(), bytes.size());
    }

    bool ready() const { return m_ready; }
    void startCommit() { m_sink->commit(QDateTime(), QByteArray()); }
    bool committed() const { return m_log.count(QStringLiteral("committed")) > 0; }
    Saved finish()
    {
        if (!QTest::qWaitFor([this] { return committed(); }, 20000))
            return m_saved;
        m_saved.placed = m_log.lastArgs(QStringLiteral("committed")) == QVariantList{true};
        if (!m_saved.placed)
            m_saved.cause = m_sink->cause();
        return m_saved;
    }

private:
    std::unique_ptr<SaveSink> m_sink;
    SignalLog m_log;
    Saved m_saved;
    bool m_ready = false;
};

Saved save(const PackageSigning &signing, const QString &folder, const QString &name,
           const QByteArray &bytes)
{
    PackageSave save(signing, folder, name, bytes);
    if (!save.ready())
        return {};
    save.startCommit();
    return save.finish();
}

// "C=CN|O=Quarvo Test Ltd": a subject's fields, split at '|' only, so that a value may hold
// commas, spaces at its ends and control characters.
SubjectFields subject(const QString &text)
{
    SubjectFields fields;
    for (const QString &piece : text.split(u'|')) {
        const qsizetype equals = piece.indexOf(u'=');
        fields.append({piece.left(equals), piece.mid(equals + 1)});
    }
    return fields;
}

SignatureVerdict signedBy(const QString &fields)
{
    SignatureVerdict verdict;
    if (fields.isEmpty()) {
        verdict.kind = SignatureVerdict::Kind::Unsigned;
        return verdict;
    }
    verdict.kind = SignatureVerdict::Kind::Accepted;
    verdict.subject = subject(fields);
    verdict.signerName = SignerRule::displayName(verdict.subject);
    return verdict;
}

// What is found at the path of the kept signers before the maker's package is saved.
enum class Found
{
    Nothing,
    File,           // holding `content`
    Folder,         // a folder
    LinkToFile,     // a link to a file holding `content`, which must stay as it is
    LinkToNothing,  // a link whose target does not exist, and must not come to
    LinkToDevice,   // a link to /dev/null
    LinkLoop,       // a link to itself: cannot be read, even by root
    Unreadable,     // a file holding `content`, mode 000 (root reads it anyway)
    ReadOnlyFolder, // a folder that cannot be written (a read-only mount for root)
    NoFolder,       // a folder that cannot be made: its parent is a file
};

} // namespace

Q_DECLARE_METATYPE(Found)

class tst_KeptSigner : public QObject
{
    Q_OBJECT

private slots:
    void whatIsFoundAtThePath_data();
    void whatIsFoundAtThePath();
    void namesKeptAndCompared_data();
    void namesKeptAndCompared();
    void heldToTheSignerAnotherRunKept();
    void twoRunsStartedBeforeAnySignerWasKept();
    void refusalsSayWhoExpectedTheSigner_data();
    void refusalsSayWhoExpectedTheSigner();
};

// The maker's package saved with the kept signers' path as each row finds it: read strictly
// (anything there that cannot be read or understood refuses the package, naming the file and
// how to repair or forget it), written whole (never through a link, readable by its owner
// alone), and a signer that cannot be kept said on the line.
void tst_KeptSigner::whatIsFoundAtThePath_data()
{
    QTest::addColumn<Found>("found");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("placed");
    QTest::addColumn<QString>("said"); // in the refusal's cause, or in the placed line's keeping

    const QByteArray other = "[Xav2009.exe]\nC=CN\nO=Other Soft Ltd\n";
    const QString kept = QStringLiteral("kept for Xav2009.exe in ");
    const QString repair = QStringLiteral("cannot be read (%1); repair the file, or remove it to "
                                          "forget every kept signer");

    QTest::newRow("nothing yet: the first signer is kept")
        << Found::Nothing << QByteArray() << true << kept;
    QTest::newRow("an emptied file has forgotten every signer")
        << Found::File << QByteArray() << true << kept;
    QTest::newRow("comments and blank lines alone keep nothing")
        << Found::File << QByteArray("# kept signers\n\n   \n") << true << kept;
    QTest::newRow("another package's signer stays, this one is added")
        << Found::File << QByteArray("[Xfw2009.exe]\nC=CN\nO=Other Soft Ltd") << true << kept;
    QTest::newRow("lines ended by a Windows editor, a byte-order mark")
        << Found::File << QByteArray("\xef\xbb\xbf[Xav2009.exe]\r\nC=CN\r\nO=Other Soft Ltd\r\n")
        << false << QStringLiteral("not signed by Other Soft Ltd; signed by Quarvo Test Ltd");
    QTest::newRow("a line written in another form")
        << Found::File << QByteArray("[Xav2009.exe]\nxav2009.exe=C=CN, O=Other Soft Ltd\n") << false
        << repair.arg(QStringLiteral("line 2 is not an O= or C= field"));
    QTest::newRow("a value a person ran into one line")
        << Found::File << QByteArray("[Xav2009.exe]\nC=CN, O=Other Soft Ltd\n") << false
        << repair.arg(QStringLiteral("Xav2009.exe has no O= field"));
    QTest::newRow("a field name a person wrote in another case")
        << Found::File << QByteArray("[Xav2009.exe]\nC=CN\no=Other Soft Ltd\n") << false
        << repair.arg(QStringLiteral("line 3 is not an O= or C= field"));
    QTest::newRow("a damaged package header")
        << Found::File << QByteArray("[Xav2009.exe\nC=CN\nO=Other Soft Ltd\n") << false
        << repair.arg(QStringLiteral("line 1 is not a package's name in [ ]"));
    QTest::newRow("a field before any package")
        << Found::File << QByteArray("O=Other Soft Ltd\n") << false
        << repair.arg(QStringLiteral("line 1 is a field before any [package]"));
    QTest::newRow("a package left without its O")
        << Found::File << QByteArray("[Xav2009.exe]\nC=CN\n") << false
        << repair.arg(QStringLiteral("Xav2009.exe has no O= field"));
    QTest::newRow("the same package twice, in another case")
        << Found::File << other + "[XAV2009.EXE]\nO=Quarvo Test Ltd\n"
        << false << repair.arg(QStringLiteral("line 4 names XAV2009.EXE a second time"));
    QTest::newRow("an escape no writer makes")
        << Found::File << QByteArray("[Xav2009.exe]\nO=Other\\nSoft\n") << false
        << repair.arg(QStringLiteral("line 2 holds a control character or an unknown escape"));
    QTest::newRow("garbage") << Found::File << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
                             << false << repair.arg(QStringLiteral("it is not UTF-8 text"));
    QTest::newRow("a folder") << Found::Folder << QByteArray() << false
                              << repair.arg(QStringLiteral("it is a folder"));
    QTest::newRow("a link to a device") << Found::LinkToDevice << QByteArray() << false
                                        << repair.arg(QStringLiteral("it is not a regular file"));
    QTest::newRow("a link to itself")
        << Found::LinkLoop << QByteArray() << false << QStringLiteral("cannot be read (");
    QTest::newRow("a file that cannot be read")
        << Found::Unreadable << other << false << repair.arg(QStringLiteral("Permission denied"));
    QTest::newRow("a link to a file: read through, replaced, the file left as it was")
        << Found::LinkToFile << QByteArray("[Xfw2009.exe]\nO=Other Soft Ltd\n") << true << kept;
    QTest::newRow("a link to nothing: replaced, nothing made where it pointed")
        << Found::LinkToNothing << QByteArray() << true << kept;
    QTest::newRow("a read-only folder: placed, and said")
        << Found::ReadOnlyFolder << QByteArray() << true
        << QStringLiteral("not kept: %1 cannot be written (");
    QTest::newRow("a folder that cannot be made: placed, and said")
        << Found::NoFolder << QByteArray() << true
        << QStringLiteral("not kept: the folder %1 cannot be made");
}

void tst_KeptSigner::whatIsFoundAtThePath()
{
    QFETCH(Found, found);
    QFETCH(QByteArray, content);
    QFETCH(bool, placed);
    QFETCH(QString, said);

    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(config));
    QString file = config + QStringLiteral("/signers");
    const QString target = dir.filePath(QStringLiteral("target"));
    std::unique_ptr<ReadOnlyMount> mount;
#ifdef Q_OS_WIN
    // QFile::link() makes a shortcut there, and permissions are not the mode bits.
    if (found != Found::Nothing && found != Found::File && found != Found::Folder &&
        found != Found::NoFolder)
        QSKIP("links and file modes are Unix cases");
#endif
    switch (found) {
    case Found::Nothing:
        break;
    case Found::File:
        QVERIFY(writeFile(file, content));
        break;
    case Found::Folder:
        QVERIFY(QDir().mkpath(file));
        break;
    case Found::LinkToFile:
        QVERIFY(writeFile(target, content));
        QVERIFY(QFile::link(target, file));
        break;
    case Found::LinkToNothing:
        QVERIFY(QFile::link(target, file));
        break;
    case Found::LinkToDevice:
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), file));
        break;
    case Found::LinkLoop:
        QVERIFY(QFile::link(file, file));
        break;
    case Found::Unreadable:
        if (isRoot())
            QSKIP("root reads a file of mode 000 (the link to itself is the unreadable case)");
        QVERIFY(writeFile(file, content));
        QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions()));
        break;
    case Found::ReadOnlyFolder:
        if (!isRoot())
            QSKIP("a folder root cannot write is a read-only mount, which needs root");
        mount = std::make_unique<ReadOnlyMount>(config);
        if (!mount->ok())
            QSKIP("could not mount a read-only tmpfs (no mount permission in this container)");
        said = said.arg(QDir::toNativeSeparators(file));
        break;
    case Found::NoFolder:
        QVERIFY(writeFile(dir.filePath(QStringLiteral("home")), "a file, not a folder"));
        file = dir.filePath(QStringLiteral("home/.config/norvel-dl/signers"));
        said = said.arg(QDir::toNativeSeparators(QFileInfo(file).absolutePath()));
        break;
    }

    const QString packages = dir.filePath(QStringLiteral("packages"));
    QVERIFY(QDir().mkpath(packages));
    const PackageSigning signing(QString(), signatureFixture(QStringLiteral("root.pem")), file);
    const QByteArray package = signatureFixture(QStringLiteral("signed.exe"));
    const Saved saved = save(signing, packages, QStringLiteral("Xav2009.exe"), package);

    QVERIFY2(saved.placed == placed, qPrintable(saved.cause));
    QVERIFY2((placed ? saved.keeping : saved.cause).contains(said),
             qPrintable(saved.cause + saved.keeping));
    QCOMPARE(readAll(packages + QStringLiteral("/Xav2009.exe")), placed ? package : QByteArray());
    if (!placed) {
        // Every package is refused, the unsigned too.
        QVERIFY(saved.cause.contains(QDir::toNativeSeparators(file)));
        const Saved unsigned_ = save(signing, packages, QStringLiteral("Xav2009.exe"),
                                     signatureFixture(QStringLiteral("program.exe")));
        QVERIFY(!unsigned_.placed);
        if (said.contains(u"cannot be read"))
            QCOMPARE(unsigned_.cause, saved.cause);
    }
    if (found == Found::LinkToFile || found == Found::LinkToNothing) {
        QVERIFY(!QFileInfo(file).isSymLink());
        QCOMPARE(readAll(target), content);
        QCOMPARE(QFileInfo::exists(target), found == Found::LinkToFile);
    }
    if (saved.keeping.startsWith(QStringLiteral("kept for "))) {
        // Written whole, readable by its owner alone, and read back: the maker's renewal is
        // placed, another signer refused.
#ifndef Q_OS_WIN
        QCOMPARE(QFileInfo(file).permissions() & 0x0777,
                 QFileDevice::ReadUser | QFileDevice::WriteUser);
#endif
        // What was there stays as it was (a person's comments too), the new block after it.
        QVERIFY(readAll(file).startsWith(content.trimmed().isEmpty() ? QByteArray("#") : content));
        QVERIFY(readAll(file).endsWith("[Xav2009.exe]\nC=CN\nO=Quarvo Test Ltd\n"));
        QVERIFY(!QFileInfo::exists(file + QStringLiteral(".lock")));
        QVERIFY(save(signing, packages, QStringLiteral("Xav2009.exe"),
                     signatureFixture(QStringLiteral("renewed-new-key.exe")))
                    .placed);
        QVERIFY(!save(signing, packages, QStringLiteral("Xav2009.exe"),
                      signatureFixture(QStringLiteral("other-signer.exe")))
                     .placed);
    }
}

// Which fields of the first signer are kept, and how a later signer compares with them: its O
// and C exactly as written, every one of them; nothing for a signer without an O, and the line
// says so. Each name is written, read back and compared, as a later run would.
void tst_KeptSigner::namesKeptAndCompared_data()
{
    QTest::addColumn<QString>("first");   // the first signer's subject ("" unsigned)
    QTest::addColumn<QString>("keeping"); // the first line's keeping
    QTest::addColumn<QString>("later");   // a later signer's subject
    QTest::addColumn<bool>("placed");     // whether the later package is put in place
    QTest::addColumn<QString>("says");    // in the later refusal, when it is refused

    const QString maker = QStringLiteral("C=CN|O=Quarvo Test Ltd|CN=Quarvo Test Ltd");
    const QString kept = QStringLiteral("kept for Xav2009.exe in ");
    const QString noOrganisation =
        QStringLiteral("not kept: its certificate names no organisation (O)");

    QTest::newRow("a renewal with another CN, address and key")
        << maker << kept << QStringLiteral("C=CN|ST=Shanghai|L=Pudong|O=Quarvo Test Ltd|CN=QTL 2")
        << true << QString();
    QTest::newRow("another organisation with the maker's CN")
        << maker << kept << QStringLiteral("C=CN|O=Mallory Ltd|CN=Quarvo Test Ltd") << false
        << QString();
    QTest::newRow("the maker's O in another country")
        << maker << kept << QStringLiteral("C=RU|O=Quarvo Test Ltd") << false << QString();
    QTest::newRow("the maker's O without a country")
        << maker << kept << QStringLiteral("O=Quarvo Test Ltd") << false << QString();
    QTest::newRow("a second O beside the maker's")
        << maker << kept << QStringLiteral("C=CN|O=Quarvo Test Ltd|O=Mallory Ltd") << false
        << QString();
    QTest::newRow("another letter case")
        << maker << kept << QStringLiteral("C=CN|O=QUARVO TEST LTD") << false << QString();
    QTest::newRow("a look-alike (Cyrillic e)")
        << maker << kept << QStringLiteral("C=CN|O=Quarvo T\u0435st Ltd") << false
        << QStringLiteral("signed by Quarvo T\\u0435st Ltd, a look-alike (");
    QTest::newRow("an O with a line feed that would imitate a line")
        << maker << kept << QStringLiteral("C=CN|O=Quarvo Test Ltd\nXav2009.exe: saved") << false
        << QStringLiteral("signed by Quarvo Test Ltd\\nXav2009.exe: saved (");
    QTest::newRow("unsigned after a kept signer")
        << maker << kept << QString() << false << QString();
    QTest::newRow("two O fields kept and read back")
        << QStringLiteral("C=CN|O=Quarvo Test Ltd|O=Quarvo Holdings") << kept
        << QStringLiteral("C=CN|O=Quarvo Test Ltd|O=Quarvo Holdings|CN=QTL") << true << QString();
    QTest::newRow("two O fields in the other order")
        << QStringLiteral("C=CN|O=Quarvo Test Ltd|O=Quarvo Holdings") << kept
        << QStringLiteral("C=CN|O=Quarvo Holdings|O=Quarvo Test Ltd") << false << QString();
    QTest::newRow("an empty O beside the maker's, kept and read back")
        << QStringLiteral("C=CN|O=|O=Quarvo Test Ltd") << kept
        << QStringLiteral("C=CN|O=|O=Quarvo Test Ltd") << true << QString();
    QTest::newRow("spaces around O kept as written")
        << QStringLiteral("C=CN|O= Quarvo Test Ltd ") << kept
        << QStringLiteral("C=CN|O= Quarvo Test Ltd ") << true << QString();
    QTest::newRow("spaces around O are not the O without them")
        << QStringLiteral("C=CN|O= Quarvo Test Ltd ") << kept
        << QStringLiteral("C=CN|O=Quarvo Test Ltd") << false << QString();
    QTest::newRow("an O with a line feed, a backslash and a comma, read back")
        << QStringLiteral("C=CN|O=Quarvo\nTest\\Ltd, Inc") << kept
        << QStringLiteral("C=CN|O=Quarvo\nTest\\Ltd, Inc") << true << QString();
    QTest::newRow("only a CN: nothing kept, and said")
        << QStringLiteral("CN=Quarvo Test Ltd") << noOrganisation
        << QStringLiteral("C=CN|O=Mallory Ltd|CN=Quarvo Test Ltd") << true << QString();
    QTest::newRow("only an OU: nothing kept, and said")
        << QStringLiteral("OU=Quarvo Builds") << noOrganisation << QString() << true << QString();
    QTest::newRow("only an e-mail address: nothing kept, and said")
        << QStringLiteral("emailAddress=builds@quarvo.net") << noOrganisation << QString() << true
        << QString();
    QTest::newRow("an empty O alone: nothing kept, and said")
        << QStringLiteral("C=CN|O=|CN=Quarvo Test Ltd") << noOrganisation << QString() << true
        << QString();
    QTest::newRow("unsigned first: nothing kept")
        << QString() << QString() << QStringLiteral("C=CN|O=Mallory Ltd") << true << QString();
}

void tst_KeptSigner::namesKeptAndCompared()
{
    QFETCH(QString, first);
    QFETCH(QString, keeping);
    QFETCH(QString, later);
    QFETCH(bool, placed);
    QFETCH(QString, says);

    QTemporaryDir dir;
    const KeptSigner signers(dir.filePath(QStringLiteral("signers")));
    int renames = 0;
    const auto rename = [&renames] {
        ++renames;
        return 0;
    };
    const KeptSigner::Placing firstPlacing =
        signers.place(QStringLiteral("Xav2009.exe"), signedBy(first), rename);
    QVERIFY2(firstPlacing.text.startsWith(keeping), qPrintable(firstPlacing.text));
    QCOMPARE(renames, 1);
    // Nothing in the file reads as a line of its own but a package, a field or a comment.
    for (const QByteArray &line : readAll(signers.file()).split('\n'))
        QVERIFY2(line.isEmpty() || QByteArray("#[OC").contains(line.at(0)), line.constData());

    const KeptSigner::Placing laterPlacing =
        signers.place(QStringLiteral("xav2009.EXE"), signedBy(later), rename);
    QCOMPARE(laterPlacing.kind != KeptSigner::Placing::Kind::Refused, placed);
    QCOMPARE(renames, placed ? 2 : 1);
    // A refusal is one line, whatever the names hold, and a look-alike is said to be one.
    QVERIFY2(!laterPlacing.text.contains(u'\n'), qPrintable(laterPlacing.text));
    QVERIFY2(laterPlacing.text.contains(says), qPrintable(laterPlacing.text));
}

// A run that began its download before any signer was kept is held, when it puts its package
// in place, to the signer another run kept meanwhile: the kept signers are read under the lock
// at that moment, not when the download began.
void tst_KeptSigner::heldToTheSignerAnotherRunKept()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("signers"));
    const PackageSigning signing(QString(), signatureFixture(QStringLiteral("root.pem")), file);
    PackageSave ours(signing, dir.path(), QStringLiteral("Xav2009.exe"),
                     signatureFixture(QStringLiteral("signed.exe")));
    QVERIFY(ours.ready());

    // The other run holds the lock while it keeps its signer.
    QLockFile otherRun(file + QStringLiteral(".lock"));
    QVERIFY(otherRun.tryLock(0));
    ours.startCommit();
    QTest::qWait(300);
    QVERIFY(!ours.committed());
    QVERIFY(writeFile(file, "[Xav2009.exe]\nC=CN\nO=Other Soft Ltd\n"));
    otherRun.unlock();

    const Saved saved = ours.finish();
    QVERIFY(!saved.placed);
    QVERIFY2(saved.cause.startsWith(
                 QStringLiteral("not signed by Other Soft Ltd; signed by Quarvo Test Ltd (the "
                                "signer kept for Xav2009.exe in %1)")
                     .arg(QDir::toNativeSeparators(file))),
             qPrintable(saved.cause));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Xav2009.exe"))));
}

// Two downloads of one name that both began with nothing kept: the first to be put in place keeps
// its signer, and the second is held to it.
void tst_KeptSigner::twoRunsStartedBeforeAnySignerWasKept()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("signers"));
    const PackageSigning signing(QString(), signatureFixture(QStringLiteral("root.pem")), file);
    PackageSave maker(signing, dir.path(), QStringLiteral("Xav2009.exe"),
                      signatureFixture(QStringLiteral("signed.exe")));
    PackageSave other(signing, dir.path(), QStringLiteral("Xav2009.exe"),
                      signatureFixture(QStringLiteral("other-signer.exe")));
    QVERIFY(maker.ready() && other.ready());
    maker.startCommit();
    QVERIFY(maker.finish().placed);
    other.startCommit();
    const Saved refused = other.finish();
    QVERIFY(!refused.placed);
    QVERIFY2(refused.cause.startsWith(QStringLiteral("not signed by Quarvo Test Ltd")),
             qPrintable(refused.cause));
    QCOMPARE(readAll(dir.filePath(QStringLiteral("Xav2009.exe"))),
             signatureFixture(QStringLiteral("signed.exe")));
}

// A refusal says whether the signer it expected was built into the program or kept, and where;
// a placed package's line says where its signer is kept.
void tst_KeptSigner::refusalsSayWhoExpectedTheSigner_data()
{
    QTest::addColumn<QString>("fixedSigner");
    QTest::addColumn<QByteArray>("kept"); // the file's content before, empty for none
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("said"); // %1: the kept signers' file

    const QString maker = QStringLiteral("C=CN, O=Quarvo Test Ltd");
    const QByteArray keptMaker = "[Xav2009.exe]\nC=CN\nO=Quarvo Test Ltd\n";
    QTest::newRow("built in: another signer")
        << maker << QByteArray() << QStringLiteral("other-signer.exe")
        << QStringLiteral("not signed by Quarvo Test Ltd; signed by Other Soft Ltd (the signer "
                          "built into this program)");
    QTest::newRow("built in: unsigned")
        << maker << QByteArray() << QStringLiteral("program.exe")
        << QStringLiteral("no signature; Quarvo Test Ltd is the signer built into this program");
    QTest::newRow("built in: the kept signers are not read")
        << maker << QByteArray("garbage") << QStringLiteral("signed.exe") << QString();
    QTest::newRow("kept: another signer")
        << QString() << keptMaker << QStringLiteral("other-signer.exe")
        << QStringLiteral("not signed by Quarvo Test Ltd; signed by Other Soft Ltd (the signer "
                          "kept for Xav2009.exe in %1)");
    QTest::newRow("kept: unsigned")
        << QString() << keptMaker << QStringLiteral("program.exe")
        << QStringLiteral("no signature; Quarvo Test Ltd is the signer kept for Xav2009.exe in %1");
    QTest::newRow("kept: the maker's, placed")
        << QString() << keptMaker << QStringLiteral("signed.exe")
        << QStringLiteral("signed by Quarvo Test Ltd, as kept for Xav2009.exe in %1");
    QTest::newRow("kept now: the maker's, placed")
        << QString() << QByteArray() << QStringLiteral("signed.exe")
        << QStringLiteral("signed by Quarvo Test Ltd, kept for Xav2009.exe in %1");
    QTest::newRow("nothing kept: unsigned, placed")
        << QString() << QByteArray() << QStringLiteral("program.exe") << QStringLiteral("unsigned");
}

void tst_KeptSigner::refusalsSayWhoExpectedTheSigner()
{
    QFETCH(QString, fixedSigner);
    QFETCH(QByteArray, kept);
    QFETCH(QString, package);
    QFETCH(QString, said);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("signers"));
    if (!kept.isEmpty())
        QVERIFY(writeFile(file, kept));
    const PackageSigning signing(fixedSigner, signatureFixture(QStringLiteral("root.pem")), file);
    const Saved saved =
        save(signing, dir.path(), QStringLiteral("Xav2009.exe"), signatureFixture(package));

    const QString expected = said.contains(u"%1") ? said.arg(QDir::toNativeSeparators(file)) : said;
    const QString told = saved.placed ? saved.signer : saved.cause;
    if (expected.isEmpty())
        QVERIFY2(saved.placed && saved.keeping.isEmpty(), qPrintable(told));
    else
        QCOMPARE(told, expected);
    // The file changes only when a signer is first kept.
    if (!told.contains(u", kept for"))
        QCOMPARE(readAll(file), kept);
}

QTEST_GUILESS_MAIN(tst_KeptSigner)
#include "tst_keptsigner.moc"
