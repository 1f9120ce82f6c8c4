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
    for (const char *name : {"O", "CN"}) {
        for (const auto &field : subject) {
            if (sameName(field.first, QLatin1String(name)))
                return field.second;
        }
    }
    return text(subject);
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
    QString expected = displayName(rule);
    QString found = displayName(subject);
    if (expected == found) {
        expected = text(rule);
        found = text(subject);
    }
    return QStringLiteral("not signed by %1; signed by %2").arg(expected, found);
}

} // namespace SignerRule
