#include "WindowFonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

namespace {

// Faces measured against the window's texts, best first. Each draws Chinese at 12 pixels and
// Latin at 6, as 宋体 does, so that "下载出错，请访问WWW.QUARVO.NET进行升级！" is 240 pixels wide
// and fits the 241-pixel status line. (WenQuanYi Micro Hei Mono does not: 257 pixels.)
const char *const kHalfWidthFaces[] = {"Noto Sans Mono CJK SC", "WenQuanYi Zen Hei Mono"};
const char *const kLastResort = "Noto Sans CJK SC";
constexpr int kPixelSize = 12;
constexpr int kNarrowestStretch = 85;

bool installed(const QString &family)
{
    return QFontDatabase::hasFamily(family);
}

QString simSun()
{
    for (const QString &name : {QStringLiteral("宋体"), QStringLiteral("SimSun")}) {
        if (installed(name))
            return name;
    }
    return {};
}

QString halfWidthFace()
{
    for (const char *face : kHalfWidthFaces) {
        if (installed(QLatin1String(face)))
            return QLatin1String(face);
    }
    return {};
}

} // namespace

namespace WindowFonts {

QFont controlFont()
{
    QFont font;
    const QString songti = simSun();
    if (!songti.isEmpty()) {
        font.setFamilies(QStringList{songti});
        font.setPointSize(9);
    } else {
        const QString face = halfWidthFace();
        font.setFamilies(QStringList{face.isEmpty() ? QString::fromLatin1(kLastResort) : face});
        // In pixels: the controls have fixed pixel sizes whatever the screen's dots per inch.
        font.setPixelSize(kPixelSize);
    }
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

bool hasLayoutFace()
{
    return !simSun().isEmpty() || !halfWidthFace().isEmpty();
}

bool hasChineseFace()
{
    return !QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty();
}

QFont fitted(const QFont &font, const QString &text, int width)
{
    const auto condensed = [&font](int stretch) {
        QFont candidate = font;
        candidate.setStretch(stretch);
        return candidate;
    };
    const auto fits = [&](int stretch) {
        return QFontMetrics(condensed(stretch)).horizontalAdvance(text) <= width;
    };
    const int fullWidth = QFontMetrics(font).horizontalAdvance(text);
    if (fullWidth <= width)
        return font;
    // The widest whole stretch percentage that fits. Each percentage is a font of its own to
    // load, dearer than all the window's other fonts together, so rather than trying each from
    // 100 down, start where the width shrinks in proportion and step to the answer.
    int stretch = qBound(kNarrowestStretch, 100 * width / fullWidth, 99);
    while (stretch < 99 && fits(stretch + 1))
        ++stretch;
    while (stretch >= kNarrowestStretch && !fits(stretch))
        --stretch;
    return stretch >= kNarrowestStretch ? condensed(stretch) : font;
}

} // namespace WindowFonts
