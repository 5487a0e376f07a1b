/*
 * Filters text from the sign-in fields one user-perceived character at a time, so a digit made of
 * several code units is kept or dropped whole. The phone path answers absent when the field should
 * stay as it is, while the code path gives a string in every case, possibly empty.
 */
#include "InputSanitizers.h"

#include "ZarnKit/Auth/ContactValidators.h"
#include "ZarnKit/GraphemeText.h"

namespace Zarn {

namespace {

constexpr qsizetype kChinaMobileDigits = 11;
constexpr qsizetype kCodeLength = 6;

bool startsWith(const QStringList& characters, const QStringList& prefix)
{
    return characters.size() >= prefix.size() && characters.mid(0, prefix.size()) == prefix;
}

}  // namespace

std::optional<QString> sanitizedPhoneInput(const QString& text)
{
    const QString plus = QStringLiteral("+");
    QStringList cleaned;
    QStringList digits;
    for (const QString& character : ZarnKit::characters(text)) {
        const bool numeric = ZarnKit::isNumericCharacter(character);
        if (numeric) digits.append(character);
        if (numeric || character == plus) cleaned.append(character);
    }
    const QString cleanedText = cleaned.join(QString());
    // A bare 86 counts only beyond eleven digits, so "86138" is left as typed. Any dropped
    // character counts too: spaces or dashes between the digits are enough to try the conversion.
    const bool normalise = startsWith(cleaned, {plus, QStringLiteral("8"), QStringLiteral("6")}) ||
                           (digits.size() > kChinaMobileDigits && startsWith(digits, {QStringLiteral("8"), QStringLiteral("6")})) ||
                           cleanedText != text;
    if (!normalise) return std::nullopt;
    const std::optional<QString> national = ZarnKit::normalizedMainlandChinaPhoneInput(cleanedText);
    if (!national || ZarnKit::characterCount(*national) != kChinaMobileDigits) return std::nullopt;
    return national;
}

QString sanitizedVerificationCode(const QString& text)
{
    QString code;
    qsizetype kept = 0;
    for (const QString& character : ZarnKit::characters(text)) {
        if (!ZarnKit::isNumericCharacter(character)) continue;
        code += character;
        // Leaves the loop at the sixth digit: "12-34 5678" gives "123456".
        if (++kept == kCodeLength) break;
    }
    return code;
}

}  // namespace Zarn
