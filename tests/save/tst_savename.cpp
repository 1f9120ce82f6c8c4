/*
 * Table test of IsSafeSaveName: each row pairs a name with whether it may be saved. The table
 * groups names that are accepted, names that lead out of the folder or to a device, hidden names,
 * and names of the program's own files.
 */
#include "save/SaveName.h"

#include <QTest>

class tst_SaveName : public QObject
{
    Q_OBJECT

private slots:
    void saveName_data();
    void saveName();
};

void tst_SaveName::saveName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");

    // Names are UTF-8 C strings, so the non-ASCII row and the C1 control row reach IsSafeSaveName
    // as those characters.
    struct Row
    {
        const char *row;
        const char *name;
        bool safe;
    };
    // "\x7f" is followed by a separate literal because an escape \x takes every hex digit after
    // it, and "b" is one; the device rows show that the digits 1 to 9 make a device name, while 0
    // and 10 do not.
    const Row rows[] = {
        // Accepted.
        {"antivirus package", "Xav2009.exe", true},
        {"firewall package", "Xfw2009.exe", true},
        {"update page", "norvel.htm", true},
        {"space and plus inside", "my file+v2.exe", true},
        {"not ASCII", "升级.exe", true},
        {"no extension", "norvel", true},
        {"inner dots", "a..b", true},
        {"device-like prefix", "console.txt", true},
        {"COM10 is no device", "COM10", true},
        {"COM0 is no device", "com0.txt", true},
        {"device name inside", "my.nul", true},
        {"program name inside", "my-norvel-dl.exe", true},
        {"so inside a word", "also.txt", true},
        // Leading out of the folder or to a device.
        {"empty", "", false},
        {"dot", ".", false},
        {"dot dot", "..", false},
        {"slash", "a/b", false},
        {"climbing", "../../etc/passwd", false},
        {"backslash", "a\\b", false},
        {"colon", "c:evil.exe", false},
        {"line feed", "a\nb", false},
        {"DEL",
         "a\x7f"
         "b",
         false},
        {"C1 control",
         "a\xc2\x85"
         "b",
         false},
        {"question mark", "a?b", false},
        {"star", "a*b", false},
        {"angle bracket", "a<b", false},
        {"pipe", "a|b", false},
        {"quote", "a\"b", false},
        {"ends in dot", "pkg.", false},
        {"ends in space", "pkg ", false},
        {"CON", "CON", false},
        {"con lower", "con", false},
        {"AUX mixed case", "aUx", false},
        {"nul with extension", "nul.txt", false},
        {"device with two extensions", "LPT9.tar.gz", false},
        {"device with space before extension", "nul .txt", false},
        {"com9", "com9.exe", false},
        // Hidden files, where shells and tools keep what they run.
        {"shell start-up file", ".bashrc", false},
        {"hidden package name", ".Xav2009.exe", false},
        // The program's own files.
        {"program", "norvel-dl", false},
        {"program on Windows, any case", "Norvel-DL.EXE", false},
        {"window module", "norvel-dl-window.so", false},
        {"window module on Windows", "norvel-dl-window.dll", false},
        {"Qt settings", "qt.conf", false},
        {"Qt library", "Qt6Core.dll", false},
        {"versioned library", "libQt6Core.so.6", false},
        {"library on macOS", "libnorvel.dylib", false},
    };
    for (const Row &r : rows)
        QTest::newRow(r.row) << QString::fromUtf8(r.name) << r.safe;
    // Added on its own, since a C string would end at the NUL; QChar(0) puts it inside the
    // QString.
    QTest::newRow("NUL character") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << false;
}

void tst_SaveName::saveName()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(IsSafeSaveName(name), safe);
}

// No application object is needed, because only the name check runs.
QTEST_APPLESS_MAIN(tst_SaveName)
#include "tst_savename.moc"
