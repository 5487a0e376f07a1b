/*
 * Turns Qt JSON values into C++ values and back, and reports mismatches with the path where they
 * occurred. Readers check the JSON type before converting, because Qt's own conversions quietly
 * return a default on a mismatch; a failed check throws DecodingError through wrongType().
 * Containers and records extend the path with childPath() as they descend, so the error names the
 * innermost value. Timestamps go through a per-thread date form that DateFormScope swaps for the
 * length of a scope.
 */
#include "Json.h"

#include <QJsonDocument>

#include <cmath>

namespace Platform::Json {

QString DecodingError::describe() const
{
    // Both texts go in through one arg() call, so a "%1" or "%2" inside a key or reason is left as
    // it is instead of being replaced.
    return QStringLiteral("Decoding failed at \"%1\": %2").arg(path_.isEmpty() ? QStringLiteral("<root>") : path_, reason_);
}

QString describeType(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: return QStringLiteral("nothing");
    }
    return QStringLiteral("unknown");
}

QString childPath(const QString& path, const QString& key)
{
    return path.isEmpty() ? key : path + QLatin1Char('.') + key;
}

// Joined with the key overload this gives paths such as "items[2].name"; an element of a root
// array is just "[2]".
QString childPath(const QString& path, qsizetype index)
{
    return path + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

// Reader::required() and optional() ask this first, so a null member never reaches a codec through
// them. A null array element does: in a list of int, [null] fails with "expected an integer, found
// null".
bool Reader::has(const QString& key) const
{
    const auto found = object_.constFind(key);
    return found != object_.constEnd() && !found->isNull() && !found->isUndefined();
}

namespace {
[[noreturn]] void wrongType(const QString& path, const char* expected, const QJsonValue& value)
{
    throw DecodingError(path, QStringLiteral("expected %1, found %2").arg(QString::fromLatin1(expected), describeType(value)));
}

QJsonDocument parseDocument(const QByteArray& bytes)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        throw DecodingError({}, QStringLiteral("the data is not valid JSON (%1 at offset %2)")
                                    .arg(error.errorString())
                                    .arg(error.offset));
    }
    return document;
}
}  // namespace

QJsonObject parseObject(const QByteArray& bytes)
{
    const QJsonDocument document = parseDocument(bytes);
    if (!document.isObject()) throw DecodingError({}, QStringLiteral("expected an object"));
    return document.object();
}

QJsonValue parseValue(const QByteArray& bytes)
{
    // Wrapping lets scalars through, which QJsonDocument alone refuses.
    const QJsonObject wrapper = parseObject("{\"v\":" + bytes + "}");
    return wrapper.value(QStringLiteral("v"));
}

QByteArray serialize(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray serialize(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QByteArray serialize(const QJsonValue& value)
{
    if (value.isObject()) return serialize(value.toObject());
    if (value.isArray()) return serialize(value.toArray());
    // QJsonDocument holds only objects and arrays: write the scalar inside one and cut it out.
    const QByteArray wrapped = serialize(QJsonArray{value});
    // Compact output adds no spaces or line break, so exactly one bracket goes at each end:
    // "[true]" has 6 characters, and the 4 from index 1 are "true".
    return wrapped.mid(1, wrapped.size() - 2);
}

bool Codec<bool>::read(const QJsonValue& value, const QString& path)
{
    if (!value.isBool()) wrongType(path, "a boolean", value);
    return value.toBool();
}

long long Codec<long long>::read(const QJsonValue& value, const QString& path)
{
    if (!value.isDouble()) wrongType(path, "an integer", value);
    const double number = value.toDouble();
    // A fraction is refused, not rounded: 3.0 passes as 3, while 2.5 throws.
    if (std::floor(number) != number || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
        throw DecodingError(path, QStringLiteral("expected an integer, found %1").arg(number));
    // Taken from the value again, not from `number`: a double is exact only up to 2^53, so
    // 9007199254740993 would come back as 9007199254740992.
    return value.toInteger();
}

int Codec<int>::read(const QJsonValue& value, const QString& path)
{
    // Goes through the 64-bit read so that 2147483648 is refused below instead of wrapping to a
    // negative int.
    const long long number = Codec<long long>::read(value, path);
    if (number < INT32_MIN || number > INT32_MAX)
        throw DecodingError(path, QStringLiteral("the number %1 does not fit").arg(number));
    return static_cast<int>(number);
}

double Codec<double>::read(const QJsonValue& value, const QString& path)
{
    if (!value.isDouble()) wrongType(path, "a number", value);
    return value.toDouble();
}

QJsonValue Codec<double>::write(double value)
{
    // Qt would write NaN or an infinity as null, losing the value without an error.
    if (!std::isfinite(value)) throw EncodingError(QStringLiteral("Unable to encode %1 directly in JSON.").arg(value));
    return value;
}

namespace {
Timestamp readSecondsSince2001(const QJsonValue& value, const QString& path)
{
    return Timestamp::fromSecondsSince2001(Codec<double>::read(value, path));
}

QJsonValue writeSecondsSince2001(Timestamp value) { return Codec<double>::write(value.secondsSince2001()); }

constexpr DateForm kSecondsSince2001{readSecondsSince2001, writeSecondsSince2001};
// Per thread, so a scope on one thread leaves decoding on others alone.
thread_local const DateForm* currentDateForm = &kSecondsSince2001;
}  // namespace

const DateForm& secondsSince2001DateForm() { return kSecondsSince2001; }

// Keeps only the pointer: `form` must be non-null and outlive the scope, since the Timestamp codec
// dereferences it on each read and write.
DateFormScope::DateFormScope(const DateForm* form) : previous_(currentDateForm) { currentDateForm = form; }

// Restores what the constructor found, so nested scopes must end in reverse order, on the thread
// that opened them.
DateFormScope::~DateFormScope() { currentDateForm = previous_; }

Timestamp Codec<Timestamp>::read(const QJsonValue& value, const QString& path)
{
    return currentDateForm->read(value, path);
}

QJsonValue Codec<Timestamp>::write(Timestamp value) { return currentDateForm->write(value); }

QString Codec<QString>::read(const QJsonValue& value, const QString& path)
{
    if (!value.isString()) wrongType(path, "a string", value);
    return value.toString();
}

QJsonObject Codec<QJsonObject>::read(const QJsonValue& value, const QString& path)
{
    if (!value.isObject()) wrongType(path, "an object", value);
    return value.toObject();
}

QJsonArray readArray(const QJsonValue& value, const QString& path)
{
    // Without this check toArray() would turn any other type into an empty array, and a malformed
    // member would pass as an empty list.
    if (!value.isArray()) wrongType(path, "an array", value);
    return value.toArray();
}

}  // namespace Platform::Json
