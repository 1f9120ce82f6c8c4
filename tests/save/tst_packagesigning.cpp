/*
 * Drives PackageSigning through a run of saves to one folder and checks, save by save, whether
 * each package is placed or refused, then reads which signer is kept for the package name. Each
 * data row lists its downloads as "<fixture> as <name>: placed|refused". downloadsInARow splits
 * each entry, loads the bytes and saves them through the sink that PackageSigning makes, waiting
 * for the sink's committed signal. One PackageSigning object lives for the whole row, so what an
 * earlier save pins decides later ones. Its signer store lies in a fresh temporary folder, so rows
 * share nothing.
 */
#include "FileBytes.h"
#include "SignalLog.h"
#include "save/PackageSigning.h"
#include "save/SaveSink.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Which signer a package must have, over a run of downloads to one name: what the build fixes,
// what the first signed package pins, and that the page is not checked. The packages are
// tests/signature/make-fixtures' (their certificates are valid until 2035).

namespace {

// Flips the lowest bit of byte 0x400 of the signed fixture, so the fixture must be longer than
// 0x400 bytes; the rows use the result as a package whose signature no longer holds.
QByteArray changedSigned()
{
    QByteArray bytes = signatureFixture(QStringLiteral("signed.exe"));
    bytes[0x400] = char(bytes.at(0x400) ^ 1);
    return bytes;
}

// "changed.exe" is no file on disk; it maps to changedSigned(), and every other name is read as a
// fixture.
QByteArray bytesOf(const QString &fixtureName)
{
    return fixtureName == QLatin1String("changed.exe") ? changedSigned()
                                                       : signatureFixture(fixtureName);
}

// Saves `bytes` as `name` in `folder` through the sink `signing` makes; whether it was put in
// place.
bool save(const PackageSigning &signing, const QString &folder, const QString &name,
          const QByteArray &bytes)
{
    std::unique_ptr<SaveSink> sink = signing.makeSink(folder, name);
    // The committed signal belongs to DownloadSink, so the sink is watched through that base.
    SignalLog log;
    log.watch(static_cast<DownloadSink *>(sink.get()), &DownloadSink::committed,
              QStringLiteral("committed"));
    // A failed prepare or append counts as not placed, and nothing is committed.
    if (!sink->prepare() || !sink->append(bytes.constData(), bytes.size()))
        return false;
    // The outcome arrives later through committed, so the test waits up to 15 seconds for it.
    sink->commit(QDateTime(), QByteArray());
    if (!QTest::qWaitFor([&] { return log.count(QStringLiteral("committed")) > 0; }, 15000))
        return false;
    // Only committed(true) counts as placed; a false argument or a timeout both give false.
    return log.lastArgs(QStringLiteral("committed")) == QVariantList{true};
}

} // namespace

class tst_PackageSigning : public QObject
{
    Q_OBJECT

private slots:
    void downloadsInARow_data();
    void downloadsInARow();
};

void tst_PackageSigning::downloadsInARow_data()
{
    // An empty string means that no signer is fixed at build time.
    QTest::addColumn<QString>("fixedSigner");
    // Each download: "<fixture> as <name>: placed" or "...: refused".
    QTest::addColumn<QStringList>("downloads");
    QTest::addColumn<QString>("pinnedAfter"); // for Xav2009.exe

    const QString maker = QStringLiteral("C=CN, O=Quarvo Test Ltd");
    // The pin from signed.exe refuses the unsigned and the other-signed package; a renewed
    // certificate with a new key but the same subject passes under the name in upper case; a
    // different name has no pin, so the other signer is placed there.
    QTest::newRow("the first signed package pins its signer")
        << QString()
        << QStringList{QStringLiteral("signed.exe as Xav2009.exe: placed"),
                       QStringLiteral("program.exe as Xav2009.exe: refused"),
                       QStringLiteral("other-signer.exe as Xav2009.exe: refused"),
                       QStringLiteral("renewed-new-key.exe as XAV2009.EXE: placed"),
                       QStringLiteral("other-signer.exe as Xfw2009.exe: placed")}
        << maker;
    // Unsigned packages leave the name unpinned, so the first signed one, other-signer.exe, is
    // placed and pins its subject, and signed.exe is refused after it.
    QTest::newRow("unsigned packages pin nothing")
        << QString()
        << QStringList{QStringLiteral("program.exe as Xav2009.exe: placed"),
                       QStringLiteral("program.exe as Xav2009.exe: placed"),
                       QStringLiteral("other-signer.exe as Xav2009.exe: placed"),
                       QStringLiteral("signed.exe as Xav2009.exe: refused")}
        << QStringLiteral("C=CN, O=Other Soft Ltd");
    // A broken signature is refused and pins nothing, so an unsigned package is still placed
    // afterwards.
    QTest::newRow("a broken signature with nothing pinned")
        << QString()
        << QStringList{QStringLiteral("changed.exe as Xav2009.exe: refused"),
                       QStringLiteral("program.exe as Xav2009.exe: placed")}
        << QString();
    // With a fixed signer, only that signer's packages are placed, and the empty pinnedAfter shows
    // that nothing is pinned on top.
    QTest::newRow("the signer fixed at build time")
        << maker
        << QStringList{QStringLiteral("program.exe as Xav2009.exe: refused"),
                       QStringLiteral("other-signer.exe as Xav2009.exe: refused"),
                       QStringLiteral("signed.exe as Xav2009.exe: placed"),
                       QStringLiteral("renewed-same-key.exe as Xav2009.exe: placed")}
        << QString();
    // The fixed text lacks the "C=..., O=..." form of the other rows, and even the matching
    // package is refused.
    QTest::newRow("a fixed signer that cannot be read refuses all")
        << QStringLiteral("Quarvo Test Ltd")
        << QStringList{QStringLiteral("signed.exe as Xav2009.exe: refused"),
                       QStringLiteral("program.exe as Xav2009.exe: refused")}
        << QString();
    // The page name is placed whether its bytes are broken or unsigned, although a signer is
    // fixed.
    QTest::newRow("the update page is not checked")
        << maker
        << QStringList{QStringLiteral("changed.exe as norvel.htm: placed"),
                       QStringLiteral("program.exe as norvel.htm: placed")}
        << QString();
}

void tst_PackageSigning::downloadsInARow()
{
    QFETCH(QString, fixedSigner);
    QFETCH(QStringList, downloads);
    QFETCH(QString, pinnedAfter);

    QTemporaryDir dir;
    // The root certificate comes from the fixtures; the signer store path lies under this row's
    // temporary folder.
    const PackageSigning signing(fixedSigner, signatureFixture(QStringLiteral("root.pem")),
                                 dir.filePath(QStringLiteral("signers")));
    for (const QString &download : downloads) {
        // For example "a.exe as b.exe: placed" splits into a.exe, b.exe and placed.
        const QStringList parts = download.split(QRegularExpression(QStringLiteral(" as |: ")));
        QCOMPARE(parts.size(), 3);
        const bool placed = save(signing, dir.path(), parts.at(1), bytesOf(parts.at(0)));
        QVERIFY2(placed == (parts.at(2) == QLatin1String("placed")), qPrintable(download));
    }
    SubjectFields kept;
    QString problem;
    // kept() must succeed even when nothing is pinned; the empty fields then give the empty text
    // that the rows expect.
    QVERIFY2(signing.keptSigner().kept(QStringLiteral("Xav2009.exe"), &kept, &problem),
             qPrintable(problem));
    QCOMPARE(SignerRule::text(kept), pinnedAfter);
}

QTEST_GUILESS_MAIN(tst_PackageSigning)
#include "tst_packagesigning.moc"
