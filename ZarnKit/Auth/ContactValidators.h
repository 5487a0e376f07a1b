#pragma once

#include <QString>

#include <optional>

namespace ZarnKit {

// Contact checks and telephone-number helpers shared by the sign-in steps, the
// account operations and the contact screens. All are pure functions.

// A user-perceived character that counts as a number: its first scalar has a
// Unicode numeric type (ICU), so other scripts' digits, full-width digits,
// fractions and CJK numerals count too (not QChar::isNumber: 一 and 万 are
// letters by category).
bool isNumericCharacter(const QString& character);

// The trimmed text is an e-mail address: local part, "@", a domain with a dot
// and a top-level label of two or more ASCII letters.
bool isValidEmail(const QString& text);
// The trimmed text is an international number: "+", a non-zero digit, then
// 1 to 14 more digits (any Unicode decimal digits).
bool isValidPhoneNumber(const QString& text);

// What the user typed, reduced to a mainland-China national number of at most
// eleven digits: "+" and numeric characters are kept, a "+86" or a leading "86"
// before more than eleven digits is removed. Absent for another country's
// international number (a "+" not followed by 86).
std::optional<QString> normalizedMainlandChinaPhoneInput(const QString& typed);

// A stored number for display: trimmed, and "+" put in front of a text of
// numeric characters only.
QString formattedPhoneNumber(const QString& stored);

}  // namespace ZarnKit
