#include "SaveName.h"

namespace {

// Device names that Windows opens as devices whatever folder they are in, with any extension.
bool isDeviceName(const QString &name)
{
    // The device part is what comes before the first dot; Windows also ignores spaces that
    // trail it ("nul .txt").
    QString stem = name.section(QLatin1Char('.'), 0, 0);
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    stem = stem.toUpper();
    static const char *const fixed[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char *d : fixed) {
        if (stem == QLatin1String(d))
            return true;
    }
    if (stem.size() == 4 &&
        (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))) {
        const QChar digit = stem.at(3);
        return digit >= QLatin1Char('1') && digit <= QLatin1Char('9');
    }
    return false;
}

bool hasForbiddenChar(const QString &name)
{
    // Separators and the drive colon would lead out of the folder; the others are not allowed
    // in Windows file names, where the program's files end up.
    static const QLatin1String forbidden("/\\:<>\"|?*");
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.category() == QChar::Other_Control || forbidden.contains(c))
            return true;
    }
    return false;
}

} // namespace

bool IsProgramFileName(const QString &name)
{
    const QString lower = name.toLower();
    if (lower == QLatin1String("norvel-dl") || lower == QLatin1String("norvel-dl.exe") ||
        lower.startsWith(QLatin1String("norvel-dl-window")) || lower == QLatin1String("qt.conf"))
        return true;
    return lower.endsWith(QLatin1String(".dll")) || lower.endsWith(QLatin1String(".so")) ||
           lower.contains(QLatin1String(".so.")) || lower.endsWith(QLatin1String(".dylib"));
}

bool IsSafeSaveName(const QString &name)
{
    // "." and ".." start with a dot as well.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return false;
    return !hasForbiddenChar(name) && !isDeviceName(name) && !IsProgramFileName(name);
}
