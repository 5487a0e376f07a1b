#include "ScriptStringLiteral.h"

namespace Platform {

QString scriptStringLiteral(const QString& text)
{
    QString literal;
    literal.reserve(text.size() + 2);
    literal += QLatin1Char('"');
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u'"' || unit == u'\\') {
            literal += QLatin1Char('\\');
            literal += c;
        } else if (unit < 0x20 || unit > 0x7e || unit == u'\'' || unit == u'<' || unit == u'>') {
            literal += QStringLiteral("\\u%1").arg(uint(unit), 4, 16, QLatin1Char('0'));
        } else {
            literal += c;
        }
    }
    literal += QLatin1Char('"');
    return literal;
}

}  // namespace Platform
