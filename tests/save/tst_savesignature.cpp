#include "SignalLog.h"
#include "save/SaveSink.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#endif

Q_DECLARE_METATYPE(SignatureVerdict::Kind)

// The signature check on the save's own thread: what is put in place, what a refusal leaves,
// and that the digest follows the file through a restart. The packages are
// tests/signature/make-fixtures'.

namespace {

using Kind = SignatureVerdict::Kind;

const QByteArray earlierBytes = "the earlier package";
const QDateTime earlierTime(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC);

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(":/signature/fixtures/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture %s is not compiled in", name);
    return file.readAll();
}

SignatureCheck makerCheck(bool signerRequired)
{
    SignatureCheck check;
    if (signerRequired)
        check.signer = SignerRule::parse(QStringLiteral("C=CN, O=Quarvo Test Ltd")).value();
    check.trustedRoots = fixture("root.pem") + fixture("second-root.pem");
    check.now = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
    return check;
}

// The bytes written to the temporary so far. It has a hidden name in the folder, or on Linux
// none at all (O_TMPFILE): then it is found among the process's open files.
qint64 temporaryBytes(const QString &folder)
{
    qint64 bytes = 0;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        // Asked again: a listing's size may lag behind a file that is being written.
        if (entry.fileName() != QLatin1String("pkg.exe"))
            bytes += QFileInfo(entry.absoluteFilePath()).size();
    }
#ifdef Q_OS_LINUX
    const QStringList descriptors =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System);
    for (const QString &descriptor : descriptors) {
        const QString path = QStringLiteral("/proc/self/fd/") + descriptor;
        const QString target = QFile::symLinkTarget(path);
        struct stat status;
        if (target.startsWith(folder + u'/') && target.endsWith(QLatin1String(" (deleted)")) &&
            ::stat(QFile::encodeName(path).constData(), &status) == 0)
            bytes += status.st_size;
    }
#endif
    return bytes;
}

} // namespace

class tst_SaveSignature : public QObject
{
    Q_OBJECT

private slots:
    void checkBeforePlacing_data();
    void checkBeforePlacing();
};

void tst_SaveSignature::checkBeforePlacing_data()
{
    QTest::addColumn<QByteArray>("before"); // appended, then restart(); none: no restart
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<bool>("signerRequired");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("cause");

    const QByteArray signedProgram = fixture("signed.exe");
    QByteArray changed = signedProgram;
    changed[0x400] = char(changed.at(0x400) ^ 1);

    QTest::newRow("signed") << QByteArray() << signedProgram << true << Kind::Accepted << QString();
    QTest::newRow("unsigned, no signer required")
        << QByteArray() << fixture("program.exe") << false << Kind::Unsigned << QString();
    QTest::newRow("unsigned when a signer is required")
        << QByteArray() << fixture("program.exe") << true << Kind::Refused
        << QStringLiteral("no signature");
    QTest::newRow("one byte changed") << QByteArray() << changed << true << Kind::Refused
                                      << QStringLiteral("the signature does not match the file");
    // The writing hashes SHA-256 alone: a signature with a stronger digest has the file read
    // again for it, and still tells a changed byte.
    const QByteArray sha512 = fixture("signed-sha512.exe");
    QByteArray sha512Changed = sha512;
    sha512Changed[0x400] = char(sha512Changed.at(0x400) ^ 1);
    QTest::newRow("signed with SHA-512")
        << QByteArray() << sha512 << true << Kind::Accepted << QString();
    QTest::newRow("signed with SHA-512, one byte changed")
        << QByteArray() << sha512Changed << true << Kind::Refused
        << QStringLiteral("the signature does not match the file");
    QTest::newRow("signed with SHA-512, after a restart from another program")
        << fixture("other-program.exe").left(2000) << sha512 << true << Kind::Accepted << QString();
    QTest::newRow("another signer")
        << QByteArray() << fixture("other-signer.exe") << true << Kind::Refused
        << QStringLiteral("not signed by Quarvo Test Ltd; signed by Other Soft Ltd");
    // The digest starts again with the file: what was written before the restart counts for
    // nothing, in either direction.
    QTest::newRow("signed, after a restart from another program")
        << fixture("other-program.exe").left(2000) << signedProgram << true << Kind::Accepted
        << QString();
    QTest::newRow("changed, after a restart from the signed program")
        << signedProgram << changed << true << Kind::Refused
        << QStringLiteral("the signature does not match the file");
    // The second root's packages: a 32-bit program keeps its table at another place.
    const QByteArray signed32 = fixture("signed-32bit.exe");
    QTest::newRow("a signed 32-bit program")
        << QByteArray() << signed32 << true << Kind::Accepted << QString();
    QTest::newRow("a signed 32-bit program, no signer required")
        << QByteArray() << signed32 << false << Kind::Accepted << QString();
    QTest::newRow("signed with SHA-384")
        << QByteArray() << fixture("signed-sha384.exe") << true << Kind::Accepted << QString();
    // A signed program longer than a block has its first block written, and read by the digest,
    // before the restart.
    const QByteArray large = fixture("signed-large.exe");
    QTest::newRow("unsigned and longer, after a restart from a signed program")
        << large << fixture("program.exe") + QByteArray(large.size(), '\x5a') << false
        << Kind::Unsigned << QString();
}

void tst_SaveSignature::checkBeforePlacing()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, package);
    QFETCH(bool, signerRequired);
    QFETCH(Kind, kind);
    QFETCH(QString, cause);

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("pkg.exe"));
    {
        QFile earlier(target);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        QCOMPARE(earlier.write(earlierBytes), earlierBytes.size());
        QVERIFY(earlier.flush()); // or the write at close() would set the time anew
        QVERIFY(earlier.setFileTime(earlierTime, QFileDevice::FileModificationTime));
    }
    SaveSink sink(dir.path(), QStringLiteral("pkg.exe"));
    sink.setSignatureCheck(makerCheck(signerRequired));
    SignalLog log;
    log.watch(static_cast<DownloadSink *>(&sink), &DownloadSink::committed,
              QStringLiteral("committed"));
    QVERIFY(sink.prepare());
    if (!before.isEmpty()) {
        QVERIFY(sink.append(before.constData(), before.size()));
        if (before.size() >= DurableSave::BlockBytes)
            QVERIFY(QTest::qWaitFor(
                [&] { return temporaryBytes(dir.path()) >= DurableSave::BlockBytes; }, 15000));
        QVERIFY(sink.restart());
    }
    // In small pieces, as a transfer hands them over.
    for (qsizetype at = 0; at < package.size(); at += 1000)
        QVERIFY(sink.append(package.constData() + at, qMin<qsizetype>(1000, package.size() - at)));
    sink.commit(QDateTime(), QByteArray());
    QVERIFY(QTest::qWaitFor([&] { return log.count(QStringLiteral("committed")) > 0; }, 15000));

    const bool placed = kind != Kind::Refused;
    QCOMPARE(log.count(QStringLiteral("committed")), 1);
    QCOMPARE(log.lastArgs(QStringLiteral("committed")), QVariantList{placed});
    QCOMPARE(sink.signatureVerdict().kind, kind);
    QCOMPARE(sink.signatureVerdict().cause, cause);
    QCOMPARE(sink.contentRefused(), !placed);
    QCOMPARE(sink.cause(), cause);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    if (placed) {
        QCOMPARE(file.readAll(), package);
    } else {
        // The earlier package as it was, with its time, and no temporary beside it.
        QCOMPARE(file.readAll(), earlierBytes);
        QCOMPARE(QFileInfo(target).lastModified().toUTC(), earlierTime);
        QCOMPARE(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("pkg.exe")});
    }
}

QTEST_GUILESS_MAIN(tst_SaveSignature)
#include "tst_savesignature.moc"
