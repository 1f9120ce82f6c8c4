#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

// A certificate's subject, field by field in its order: short names as OpenSSL writes them
// ("C", "ST", "L", "O", "OU", "CN") and their values.
using SubjectFields = QList<std::pair<QString, QString>>;

// Which signer a package must have: the fields of its subject that stay when the maker renews
// its certificate (C=CN, O=Quarvo Test Ltd), whatever key the new certificate has. Pure.
namespace SignerRule {

// Reads "C=CN, O=Quarvo Test Ltd": NAME=value fields separated by commas, spaces around them
// ignored, a backslash taking the next character as it is ("O=Smith\, Jones Ltd"). Empty text
// gives no field. Empty when a field has no name or no value, or a name comes twice.
std::optional<SubjectFields> parse(const QString &text);
// The fields written the way parse() reads them.
QString text(const SubjectFields &fields);
// Whether subject holds every field the rule names, each with the rule's value (exactly, case
// and all) and no other value for that name. Names compare without regard to case. An empty
// rule matches every subject.
bool matches(const SubjectFields &rule, const SubjectFields &subject);
// The name a person knows the signer by: its O, else its CN, else the whole subject; told as
// safeName() tells it.
QString displayName(const SubjectFields &subject);
// A signer's name as any line may show it, whatever the certificate holds: control characters,
// line and paragraph separators and invisible formatting characters escaped ("\n", "\x07",
// "\u200b"; a backslash as "\\"), so that a name can neither split a line nor hide a
// character. When `expected` is given and the name is not it but prints like it (a Cyrillic
// "е" for a Latin "e", a full-width letter, an invisible character), its characters outside
// ASCII that the expected name lacks are escaped too and ", a look-alike" follows:
// "Quarvo T\u0435st Ltd, a look-alike". Every line that names a signer tells it with this.
QString safeName(const QString &name, const QString &expected = QString());
// Why subject is not the signer rule asks for, in the words a refusal gives: "not signed by
// Quarvo Test Ltd; signed by Other Soft Ltd" (the whole fields where the names alone are the
// same; a name that prints like the expected one said to be a look-alike); empty when it
// matches().
QString mismatch(const SubjectFields &rule, const SubjectFields &subject);
// The fields a first signature pins its signer by: C, ST, L and O as the subject has them (a
// renewal keeps these), or its CN when it has no O.
SubjectFields pinnedFields(const SubjectFields &subject);

} // namespace SignerRule
