#pragma once

#include <QString>
#include <QStringList>

namespace ZarnKit {

// The first `count` user-perceived characters (grapheme clusters) of text.
QString prefixCharacters(const QString& text, qsizetype count);

// The user-perceived characters of text, in order.
QStringList characters(const QString& text);

// The number of user-perceived characters of text.
qsizetype characterCount(const QString& text);

}  // namespace ZarnKit
