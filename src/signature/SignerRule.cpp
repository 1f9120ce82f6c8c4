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

// Letters of other scripts that print as a Latin letter in the usual fonts.
const std::pair<char16_t, char> Homoglyphs[] = {
    // Cyrillic
    {u'\u0430', 'a'},
    {u'\u0435', 'e'},
    {u'\u043e', 'o'},
    {u'\u0440', 'p'},
    {u'\u0441', 'c'},
    {u'\u0443', 'y'},
    {u'\u0445', 'x'},
    {u'\u0455', 's'},
    {u'\u0456', 'i'},
    {u'\u0458', 'j'},
    {u'\u0501', 'd'},
    {u'\u04bb', 'h'},
    {u'\u051b', 'q'},
    {u'\u051d', 'w'},
    {u'\u04cf', 'l'},
    {u'\u0410', 'A'},
    {u'\u0412', 'B'},
    {u'\u0415', 'E'},
    {u'\u041a', 'K'},
    {u'\u041c', 'M'},
    {u'\u041d', 'H'},
    {u'\u041e', 'O'},
    {u'\u0420', 'P'},
    {u'\u0421', 'C'},
    {u'\u0422', 'T'},
    {u'\u0425', 'X'},
    {u'\u0423', 'Y'},
    {u'\u0405', 'S'},
    {u'\u0406', 'I'},
    {u'\u0408', 'J'},
    {u'\u051a', 'Q'},
    {u'\u051c', 'W'},
    {u'\u04c0', 'I'},
    // Greek
    {u'\u0391', 'A'},
    {u'\u0392', 'B'},
    {u'\u0395', 'E'},
    {u'\u0396', 'Z'},
    {u'\u0397', 'H'},
    {u'\u0399', 'I'},
    {u'\u039a', 'K'},
    {u'\u039c', 'M'},
    {u'\u039d', 'N'},
    {u'\u039f', 'O'},
    {u'\u03a1', 'P'},
    {u'\u03a4', 'T'},
    {u'\u03a5', 'Y'},
    {u'\u03a7', 'X'},
    {u'\u03bf', 'o'},
    {u'\u03bd', 'v'},
    {u'\u03b9', 'i'},
};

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
        for (const auto &[other, latin] : Homoglyphs) {
            if (c == other)
                c = uint(latin);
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
