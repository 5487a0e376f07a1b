/*
 * Builds the quoted, numeric and record texts that the describe() templates and the types' own
 * descriptions are put together from.
 */
#include "DebugDescription.h"

#include "Platform/NumberText.h"

namespace ZarnKit::DebugDescription {

QString number(double value) { return Platform::swiftDescription(value); }

QString number(long long value) { return QString::number(value); }

QString quoted(const QString& text)
{
    QString escaped;
    // Room for the two quotes; escapes may still make it grow.
    escaped.reserve(text.size() + 2);
    escaped += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': escaped += QStringLiteral("\\\""); break;
        case '\\': escaped += QStringLiteral("\\\\"); break;
        case '\n': escaped += QStringLiteral("\\n"); break;
        case '\r': escaped += QStringLiteral("\\r"); break;
        case '\t': escaped += QStringLiteral("\\t"); break;
        // Other control characters pass through unescaped.
        default: escaped += c;
        }
    }
    escaped += QLatin1Char('"');
    return escaped;
}

// Values go in as given, so texts must be quoted beforehand: "Point" with x as 1 and y as 2 gives
// "Point(x: 1, y: 2)", and no fields give "Point()".
QString record(const QString& typeName, const QList<std::pair<QString, QString>>& fields)
{
    QStringList parts;
    for (const auto& [name, value] : fields) parts.push_back(name + QStringLiteral(": ") + value);
    return typeName + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

}  // namespace ZarnKit::DebugDescription
