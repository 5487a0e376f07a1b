#pragma once

#include "Error.h"
#include "Timestamp.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <concepts>
#include <cstdint>
#include <optional>
#include <vector>

namespace Platform::Json {

// A JSON value that did not have the expected shape, with the key path where it failed.
class DecodingError : public Error {
public:
    DecodingError(QString path, QString reason) : path_(std::move(path)), reason_(std::move(reason)) {}
    QString describe() const override;
    QString path() const { return path_; }
    QString reason() const { return reason_; }

private:
    QString path_;
    QString reason_;
};

// A value that JSON cannot represent, such as a number that is not finite.
class EncodingError : public Error {
public:
    explicit EncodingError(QString reason) : reason_(std::move(reason)) {}
    QString describe() const override { return reason_; }

private:
    QString reason_;
};

QString describeType(const QJsonValue& value);
QString childPath(const QString& path, const QString& key);
QString childPath(const QString& path, qsizetype index);

// How one C++ type reads from and writes to a JSON value. Records provide
// `static T fromJson(const Reader&)` and `QJsonObject toJson() const`.
template <typename T>
struct Codec;

class Reader;

template <typename T>
concept JsonRecord = requires(const T& value, const Reader& reader) {
    { T::fromJson(reader) } -> std::same_as<T>;
    { value.toJson() } -> std::same_as<QJsonObject>;
};

// Reads the members of one JSON object. A missing or null member is absent;
// a required member that is absent, or any member of the wrong type, throws
// DecodingError naming the member's path.
class Reader {
public:
    explicit Reader(QJsonObject object, QString path = {}) : object_(std::move(object)), path_(std::move(path)) {}

    const QJsonObject& object() const { return object_; }
    const QString& path() const { return path_; }
    bool has(const QString& key) const;

    // C is the codec to read with, for members with their own rules (dates).
    template <typename T, typename C = Codec<T>>
    T required(const QString& key) const
    {
        if (!has(key)) throw DecodingError(childPath(path_, key), QStringLiteral("required key is missing"));
        return C::read(object_.value(key), childPath(path_, key));
    }

    template <typename T, typename C = Codec<T>>
    std::optional<T> optional(const QString& key) const
    {
        if (!has(key)) return std::nullopt;
        return C::read(object_.value(key), childPath(path_, key));
    }

private:
    QJsonObject object_;
    QString path_;
};

// Builds a JSON object; absent optionals are left out.
class Writer {
public:
    template <typename T>
    Writer& set(const QString& key, const T& value)
    {
        object_.insert(key, Codec<T>::write(value));
        return *this;
    }

    template <typename T>
    Writer& set(const QString& key, const std::optional<T>& value)
    {
        if (value) object_.insert(key, Codec<T>::write(*value));
        return *this;
    }

    // Writes with the codec C instead of the type's own.
    template <typename C, typename T>
    Writer& setWith(const QString& key, const T& value)
    {
        object_.insert(key, C::write(value));
        return *this;
    }

    template <typename C, typename T>
    Writer& setWith(const QString& key, const std::optional<T>& value)
    {
        if (value) object_.insert(key, C::write(*value));
        return *this;
    }

    QJsonObject object() const { return object_; }

private:
    QJsonObject object_;
};

// Parses bytes that hold exactly one JSON value of any kind (whitespace around
// it allowed, nothing else); throws DecodingError with the offset of the fault.
// Whole numbers that fit in 64 bits are kept exactly. Stricter than Qt's
// parser alone, which lets through trailing text, control characters,
// unknown escapes and lone surrogates (JsonParser.cpp).
QJsonValue parseValue(const QByteArray& bytes);
// The same for a value that must be an object.
QJsonObject parseObject(const QByteArray& bytes);

namespace Detail {
// What the reader's own building pass (taken for texts Qt would read
// differently) did on the calling thread, for tests: the objects it made,
// their members, and the members Qt placed in front of one already there,
// each of which moved every member behind it.
struct OwnBuildCounts {
    qint64 objects = 0;
    qint64 members = 0;
    qint64 placedInFront = 0;
};
OwnBuildCounts& ownBuildCounts();
}  // namespace Detail

// Compact JSON: sorted keys, "/" not escaped.
QByteArray serialize(const QJsonObject& object);
QByteArray serialize(const QJsonArray& array);
// Any value, scalars included.
QByteArray serialize(const QJsonValue& value);

template <JsonRecord T>
T decode(const QByteArray& bytes)
{
    return T::fromJson(Reader(parseObject(bytes)));
}

template <JsonRecord T>
QByteArray encode(const T& value)
{
    return serialize(value.toJson());
}

template <>
struct Codec<bool> {
    static bool read(const QJsonValue& value, const QString& path);
    static QJsonValue write(bool value) { return value; }
};

template <>
struct Codec<long long> {
    static long long read(const QJsonValue& value, const QString& path);
    static QJsonValue write(long long value) { return QJsonValue(static_cast<qint64>(value)); }
};

template <>
struct Codec<long> {
    static long read(const QJsonValue& value, const QString& path)
    {
        return static_cast<long>(Codec<long long>::read(value, path));
    }
    static QJsonValue write(long value) { return QJsonValue(static_cast<qint64>(value)); }
};

template <>
struct Codec<int> {
    static int read(const QJsonValue& value, const QString& path);
    static QJsonValue write(int value) { return value; }
};

template <>
struct Codec<double> {
    static double read(const QJsonValue& value, const QString& path);
    // Throws EncodingError for a value that is not finite.
    static QJsonValue write(double value);
};

template <>
struct Codec<QString> {
    static QString read(const QJsonValue& value, const QString& path);
    static QJsonValue write(const QString& value) { return value; }
};

template <>
struct Codec<QJsonObject> {
    static QJsonObject read(const QJsonValue& value, const QString& path);
    static QJsonValue write(const QJsonObject& value) { return value; }
};

template <>
struct Codec<QJsonValue> {
    static QJsonValue read(const QJsonValue& value, const QString&) { return value; }
    static QJsonValue write(const QJsonValue& value) { return value; }
};

template <JsonRecord T>
struct Codec<T> {
    static T read(const QJsonValue& value, const QString& path)
    {
        return T::fromJson(Reader(Codec<QJsonObject>::read(value, path), path));
    }
    static QJsonValue write(const T& value) { return value.toJson(); }
};

// A date form for the members that leave their dates to the decoder or
// encoder in use (plain `Timestamp` members read with Codec<Timestamp>).
struct DateForm {
    Timestamp (*read)(const QJsonValue& value, const QString& path);
    QJsonValue (*write)(Timestamp value);
};

// Seconds since 2001-01-01 00:00 UTC, fractions allowed: the default form.
const DateForm& secondsSince2001DateForm();

// Puts `form` in force on this thread until the scope ends, for one decode or
// encode (which never suspends). Scopes nest.
class DateFormScope {
public:
    explicit DateFormScope(const DateForm* form);
    ~DateFormScope();
    DateFormScope(const DateFormScope&) = delete;
    DateFormScope& operator=(const DateFormScope&) = delete;

private:
    const DateForm* previous_;
};

// Dates in the form in force; by default seconds since 2001.
template <>
struct Codec<Timestamp> {
    static Timestamp read(const QJsonValue& value, const QString& path);
    static QJsonValue write(Timestamp value);
};

// An enumeration coded as its raw text; Table is its RawValueTable.
template <typename E, const auto& Table>
struct RawTextCodec {
    static E read(const QJsonValue& value, const QString& path)
    {
        const QString raw = Codec<QString>::read(value, path);
        if (const auto result = Table.fromRaw(raw)) return *result;
        throw DecodingError(path, QStringLiteral("invalid raw value \"%1\"").arg(raw));
    }
    static QJsonValue write(E value) { return Table.toRaw(value); }
};

QJsonArray readArray(const QJsonValue& value, const QString& path);

template <typename T>
struct Codec<QList<T>> {
    static QList<T> read(const QJsonValue& value, const QString& path)
    {
        const QJsonArray array = readArray(value, path);
        QList<T> result;
        result.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) result.push_back(Codec<T>::read(array.at(i), childPath(path, i)));
        return result;
    }
    static QJsonValue write(const QList<T>& values)
    {
        QJsonArray array;
        for (const T& value : values) array.append(Codec<T>::write(value));
        return array;
    }
};

template <typename T>
struct Codec<std::vector<T>> {
    static std::vector<T> read(const QJsonValue& value, const QString& path)
    {
        const QList<T> list = Codec<QList<T>>::read(value, path);
        return std::vector<T>(list.begin(), list.end());
    }
    static QJsonValue write(const std::vector<T>& values)
    {
        QJsonArray array;
        for (const T& value : values) array.append(Codec<T>::write(value));
        return array;
    }
};

template <typename T>
struct Codec<QMap<QString, T>> {
    static QMap<QString, T> read(const QJsonValue& value, const QString& path)
    {
        const QJsonObject object = Codec<QJsonObject>::read(value, path);
        QMap<QString, T> result;
        for (auto it = object.begin(); it != object.end(); ++it)
            result.insert(it.key(), Codec<T>::read(it.value(), childPath(path, it.key())));
        return result;
    }
    static QJsonValue write(const QMap<QString, T>& values)
    {
        QJsonObject object;
        for (auto it = values.cbegin(); it != values.cend(); ++it) object.insert(it.key(), Codec<T>::write(it.value()));
        return object;
    }
};

}  // namespace Platform::Json
