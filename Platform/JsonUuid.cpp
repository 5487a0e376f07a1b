/*
 * Turns UUIDs into JSON strings and back, with a strict check of the text's form before Qt parses
 * it.
 */
#include "JsonUuid.h"

#include <QRegularExpression>

namespace Platform::Json {

QUuid Codec<QUuid>::read(const QJsonValue& value, const QString& path)
{
    // The whole text: "$" would also match before a final newline.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    const QString text = Codec<QString>::read(value, path);
    // QUuid::fromString gives a null UUID for text it cannot parse, so bad input must be turned
    // away here.
    if (!form.match(text).hasMatch())
        throw DecodingError(path, QStringLiteral("invalid UUID string \"%1\"").arg(text));
    return QUuid::fromString(text);
}

QJsonValue Codec<QUuid>::write(const QUuid& value)
{
    return value.toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace Platform::Json
