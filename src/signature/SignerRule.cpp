#include "SignerRule.h"

namespace SignerRule {

namespace {

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString escaped(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        if (c == u',' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out;
}

// The name a person knows the subject by, as the certificate has it.
QString rawName(const SubjectFields &subject)
{
    for (const char *name : {"O", "CN"}) {
        for (const auto &field : subject) {
            if (sameName(field.first, QLatin1String(name)))
                return field.second;
        }
    }
    return text(subject);
}

QString characterText(uint character)
{
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(&character), 1);
}

// Whether a character would change the line it is printed on, or print as nothing.
bool hides(uint c)
{
    switch (QChar::category(char32_t(c))) {
    case QChar::Other_Control:  // C0, DEL and C1: line feeds, escapes, ...
    case QChar::Other_Format:   // zero-width spaces and joiners, direction marks
    case QChar::Separator_Line: // U+2028
    case QChar::Separator_Paragraph:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return true;
    default:
        return false;
    }
}

// Letters of other scripts that print as a Latin letter in the usual fonts: each letter of
// Lookalikes prints as the letter of LookedLike at its place.
constexpr char16_t Lookalikes[] =
    u"\u0430\u0435\u043e\u0440\u0441\u0443\u0445\u0455\u0456\u0458" // Cyrillic
    u"\u0501\u04bb\u051b\u051d\u04cf\u0410\u0412\u0415\u041a\u041c"
    u"\u041d\u041e\u0420\u0421\u0422\u0425\u0423\u0405\u0406\u0408"
    u"\u051a\u051c\u04c0"
    u"\u0391\u0392\u0395\u0396\u0397\u0399\u039a\u039c\u039d\u039f" // Greek
    u"\u03a1\u03a4\u03a5\u03a7\u03bf\u03bd\u03b9";
constexpr char LookedLike[] = "aeopcyxsij"
                              "dhqwlABEKM"
                              "HOPCTXYSIJ"
                              "QWI"
                              "ABEZHIKMNO"
                              "PTYXovi";
static_assert(sizeof Lookalikes / sizeof *Lookalikes == sizeof LookedLike);

// What a name looks like printed: compatibility forms as the letters they show (full-width,
// mathematical, ligatures), other scripts' letters as the Latin ones they resemble, every
// space as a space, and characters that print as nothing left out.
QString printedForm(const QString &name)
{
    const QString normal = name.normalized(QString::NormalizationForm_KC);
    QString out;
    for (uint c : normal.toUcs4()) {
        if (hides(c))
            continue;
        if (QChar::category(char32_t(c)) == QChar::Separator_Space)
            c = ' ';
        for (size_t i = 0; i + 1 < sizeof LookedLike; ++i) {
            if (c == Lookalikes[i])
                c = uint(LookedLike[i]);
        }
        out += characterText(c);
    }
    return out;
}

} // namespace

std::optional<SubjectFields> parse(const QString &text)
{
    // Split at the commas no backslash takes, keeping the escaped characters as they are.
    QStringList pieces{QString()};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\' && i + 1 < text.size())
            pieces.last() += text.at(++i);
        else if (c == u',')
            pieces.append(QString());
        else
            pieces.last() += c;
    }
    SubjectFields fields;
    if (pieces.size() == 1 && pieces.first().trimmed().isEmpty())
        return fields;
    for (const QString &piece : pieces) {
        const qsizetype equals = piece.indexOf(u'=');
        if (equals < 0)
            return std::nullopt;
        const QString name = piece.left(equals).trimmed();
        const QString value = piece.mid(equals + 1).trimmed();
        if (name.isEmpty() || value.isEmpty())
            return std::nullopt;
        for (const auto &field : fields) {
            if (sameName(field.first, name))
                return std::nullopt;
        }
        fields.append({name, value});
    }
    return fields;
}

QString text(const SubjectFields &fields)
{
    QStringList pieces;
    for (const auto &[name, value] : fields)
        pieces.append(name + u'=' + escaped(value));
    return pieces.join(QStringLiteral(", "));
}

bool matches(const SubjectFields &rule, const SubjectFields &subject)
{
    for (const auto &[name, value] : rule) {
        // Every value the subject has under that name must be the rule's: a certificate that
        // adds a second O beside the maker's is not the maker's.
        bool found = false;
        for (const auto &field : subject) {
            if (!sameName(field.first, name))
                continue;
            if (field.second != value)
                return false;
            found = true;
        }
        if (!found)
            return false;
    }
    return true;
}

QString displayName(const SubjectFields &subject)
{
    return safeName(rawName(subject));
}

QString safeName(const QString &name, const QString &expected)
{
    const bool lookAlike =
        !expected.isNull() && name != expected && printedForm(name) == printedForm(expected);
    QString out;
    const QList<uint> characters = name.toUcs4();
    for (const uint c : characters) {
        const bool hidden =
            hides(c) || (lookAlike && c >= 0x80 && !expected.contains(characterText(c)));
        if (c == '\\')
            out += QStringLiteral("\\\\");
        else if (c == '\n')
            out += QStringLiteral("\\n");
        else if (c == '\r')
            out += QStringLiteral("\\r");
        else if (c == '\t')
            out += QStringLiteral("\\t");
        else if (hidden && c < 0x100)
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        else if (hidden)
            out += QStringLiteral("\\u%1").arg(c, 4, 16, QLatin1Char('0'));
        else
            out += characterText(c);
    }
    if (lookAlike)
        out += QStringLiteral(", a look-alike");
    return out;
}

SubjectFields pinnedFields(const SubjectFields &subject)
{
    SubjectFields pinned;
    bool hasOrganisation = false;
    for (const auto &field : subject) {
        for (const char *name : {"C", "ST", "L", "O"}) {
            if (sameName(field.first, QLatin1String(name)))
                pinned.append(field);
        }
        hasOrganisation = hasOrganisation || sameName(field.first, QStringLiteral("O"));
    }
    if (!hasOrganisation) {
        for (const auto &field : subject) {
            if (sameName(field.first, QStringLiteral("CN")))
                pinned.append(field);
        }
    }
    return pinned;
}

QString mismatch(const SubjectFields &rule, const SubjectFields &subject)
{
    if (matches(rule, subject))
        return {};
    QString expected = rawName(rule);
    QString found = rawName(subject);
    if (expected == found) {
        expected = text(rule);
        found = text(subject);
    }
    return QStringLiteral("not signed by %1; signed by %2")
        .arg(safeName(expected), safeName(found, expected));
}

} // namespace SignerRule
