#pragma once

#include <QString>

namespace Platform {

// `text` as a JSON string literal, quotes included, that means exactly `text`
// inside a JavaScript program too: every character outside printable ASCII,
// and the quote, backslash, apostrophe and angle brackets, are escaped, so
// U+2028 and U+2029 (line ends to JavaScript, not to JSON), control
// characters and lone surrogates cannot end the literal or the line.
QString scriptStringLiteral(const QString& text);

}  // namespace Platform
