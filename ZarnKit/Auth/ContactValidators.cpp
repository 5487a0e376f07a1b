#include "ContactValidators.h"

#include "ZarnKit/GraphemeText.h"

#include <QRegularExpression>
#include <QStringList>

#include <unicode/uchar.h>

#include <algorithm>

namespace ZarnKit {

namespace {

bool matchesWhole(const QString& text, const QRegularExpression& expression)
{
    return expression.match(text.trimmed()).hasMatch();
}

QRegularExpression anchored(const QString& pattern)
{
    // Unicode properties make \d every decimal digit, as in ICU's expressions;
    // the anchoring makes the match cover the whole text ("$" alone would also
    // match before a final line break).
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                              QRegularExpression::UseUnicodePropertiesOption);
}

bool beginsWith(const QStringList& text, std::initializer_list<const char*> prefix)
{
    if (text.size() < qsizetype(prefix.size())) return false;
    qsizetype i = 0;
    for (const char* expected : prefix) {
        if (text.at(i++) != QLatin1String(expected)) return false;
    }
    return true;
}

}  // namespace

// ICU's numeric type (decimal, digit or numeric) of the character's first
// scalar. This is wider than QChar::isNumber's categories Nd/Nl/No: CJK
// numerals such as 一 or 万 have a numeric type in the Unihan data but are
// letters (Lo) by category, and the contact screens count them as typed digits.
bool isNumericCharacter(const QString& character)
{
    if (character.isEmpty()) return false;
    const char32_t first = character.at(0).isHighSurrogate() && character.size() > 1
        ? QChar::surrogateToUcs4(character.at(0), character.at(1))
        : character.at(0).unicode();
    return u_getIntPropertyValue(UChar32(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isValidEmail(const QString& text)
{
    static const QRegularExpression expression = anchored(QStringLiteral("^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$"));
    return matchesWhole(text, expression);
}

bool isValidPhoneNumber(const QString& text)
{
    static const QRegularExpression expression = anchored(QStringLiteral("^\\+[1-9]\\d{1,14}$"));
    return matchesWhole(text, expression);
}

std::optional<QString> normalizedMainlandChinaPhoneInput(const QString& typed)
{
    QStringList kept;
    QStringList digits;
    for (const QString& character : characters(typed)) {
        if (character == QLatin1String("+")) {
            kept.append(character);
        } else if (isNumericCharacter(character)) {
            kept.append(character);
            digits.append(character);
        }
    }

    QStringList national;
    if (beginsWith(kept, {"+"})) {
        if (!beginsWith(kept, {"+", "8", "6"})) return std::nullopt;
        national = digits.mid(2);
    } else if (digits.size() > 11 && beginsWith(digits, {"8", "6"})) {
        national = digits.mid(2);
    } else {
        national = digits;
    }
    return national.mid(0, 11).join(QString());
}

QString formattedPhoneNumber(const QString& stored)
{
    const QString trimmed = stored.trimmed();
    if (trimmed.startsWith(QLatin1Char('+'))) return trimmed;
    if (trimmed.isEmpty()) return trimmed;
    const QStringList all = characters(trimmed);
    if (std::all_of(all.begin(), all.end(), isNumericCharacter)) return QLatin1Char('+') + trimmed;
    return trimmed;
}

}  // namespace ZarnKit
