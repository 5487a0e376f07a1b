#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Texts of values in the form the log lines and reports have always used:
// texts quoted, absent values as nil, present optionals as Optional(...).
namespace ZarnKit::DebugDescription {

// Shortest text that reads back the same, with ".0" on whole numbers.
QString number(double value);
QString number(long long value);
QString quoted(const QString& text);
inline QString boolean(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

inline QString describe(const QString& value) { return quoted(value); }
inline QString describe(double value) { return number(value); }
inline QString describe(long long value) { return number(value); }
inline QString describe(long value) { return number(static_cast<long long>(value)); }
inline QString describe(bool value) { return boolean(value); }

template <typename T>
QString describe(const QList<T>& values)
{
    QStringList parts;
    for (const T& value : values) parts.push_back(describe(value));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

template <typename T>
QString describe(const QMap<QString, T>& values)
{
    if (values.isEmpty()) return QStringLiteral("[:]");
    QStringList parts;
    for (auto it = values.cbegin(); it != values.cend(); ++it) parts.push_back(quoted(it.key()) + QStringLiteral(": ") + describe(it.value()));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Records describe themselves with `describe()`.
template <typename T>
    requires requires(const T& value) { { value.describe() } -> std::convertible_to<QString>; }
QString describe(const T& value)
{
    return value.describe();
}

template <typename T>
QString describe(const std::optional<T>& value)
{
    if (!value) return QStringLiteral("nil");
    return QStringLiteral("Optional(") + describe(*value) + QLatin1Char(')');
}

// "Name(field: value, ...)" from pairs of field names and described values.
QString record(const QString& typeName, const QList<std::pair<QString, QString>>& fields);

}  // namespace ZarnKit::DebugDescription
