/*
 * Turns the text typed into the contact editor into an identifier, or into nothing when it fails a
 * check. E-mail goes straight to its validator, while a telephone number must first match an exact
 * digit count.
 */
#include "ContactCandidate.h"

#include "ZarnKit/Auth/ContactValidators.h"
#include "ZarnKit/GraphemeText.h"

#include <QStringList>

namespace Zarn {

namespace {

constexpr qsizetype kChinaNationalDigits = 11;

std::optional<ZarnKit::AccountIdentifier> phoneCandidate(const QString& input, const Country& country)
{
    QStringList digits;
    for (const QString& character : ZarnKit::characters(input))
        if (ZarnKit::isNumericCharacter(character)) digits.append(character);
    if (digits.isEmpty()) return std::nullopt;
    const std::optional<QString> national = ZarnKit::normalizedMainlandChinaPhoneInput(input);
    if (!national || ZarnKit::characterCount(*national) != kChinaNationalDigits) return std::nullopt;
    // The normaliser keeps at most eleven digits: more typed than the national
    // number and its country code means a wrong number, never one to cut.
    const bool withCountryCode = digits.size() == kChinaNationalDigits + 2 && digits.mid(0, 2) == QStringList{"8", "6"};
    // Eleven digits pass, and so do thirteen that begin with 8 and 6. Twelve or fourteen are
    // refused even if the normaliser returned eleven characters.
    if (digits.size() != kChinaNationalDigits && !withCountryCode) return std::nullopt;
    // A typed 86 was counted but not kept, so the prefix from dialCode is not doubled.
    const QString number = country.dialCode + *national;
    if (!ZarnKit::isValidPhoneNumber(number)) return std::nullopt;
    return ZarnKit::AccountIdentifier::phone(number);
}

}  // namespace

std::optional<ZarnKit::AccountIdentifier> newContactCandidate(EditIdentifierType type, const QString& input,
                                                              const Country& country)
{
    if (type == EditIdentifierType::phone) return phoneCandidate(input, country);
    // Spaces at the ends are forgiven; one inside the address still reaches the validator.
    const QString email = input.trimmed();
    if (!ZarnKit::isValidEmail(email)) return std::nullopt;
    return ZarnKit::AccountIdentifier::email(email);
}

}  // namespace Zarn
