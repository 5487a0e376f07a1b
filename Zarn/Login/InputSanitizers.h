#pragma once

#include <QString>

#include <optional>

namespace Zarn {

// Clean-up of what the sign-in fields receive. "Numeric" is ICU's numeric type
// of a user-perceived character (ZarnKit::isNumericCharacter), so full-width
// digits, other scripts' digits and symbols such as fractions count.

// The new text of the phone field turned into a mainland-China national number
// when it was pasted with a "+86" or a bare 86 prefix or with separators: the
// eleven national digits, or absent to leave the field as typed (plain digits
// are never touched, nor is anything that does not give exactly eleven).
std::optional<QString> sanitizedPhoneInput(const QString& text);

// The first six numeric characters of the text, unconverted.
QString sanitizedVerificationCode(const QString& text);

}  // namespace Zarn
