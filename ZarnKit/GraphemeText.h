#pragma once

#include <QString>

namespace ZarnKit {

// The first `count` user-perceived characters (grapheme clusters) of text.
QString prefixCharacters(const QString& text, qsizetype count);

}  // namespace ZarnKit
