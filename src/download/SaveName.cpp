#include "SaveName.h"

#include <QUrl>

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

QString SaveName(const QUrl &url)
{
    // Take the segment while the path is still encoded, so that an encoded slash ("%2F") stays
    // inside the segment and is refused below instead of cutting the path anew.
    const QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    const QByteArray segment = path.mid(path.lastIndexOf('/') + 1);
    const QString name = QUrl::fromPercentEncoding(segment);

    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return {};
    if (hasForbiddenChar(name) || isDeviceName(name))
        return {};
    return name;
}
