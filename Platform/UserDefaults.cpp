#include "UserDefaults.h"

#include "AppPaths.h"
#include "Log/LogRegistry.h"
#include "NumberText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <charconv>
#include <map>
#include <memory>

namespace Platform {

namespace {

const QString kFileVersionKey = QStringLiteral("version");
const QString kValuesKey = QStringLiteral("values");

std::optional<double> parseDouble(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    if (bytes == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (bytes == "inf") return std::numeric_limits<double>::infinity();
    if (bytes == "-inf") return -std::numeric_limits<double>::infinity();
    double value = 0;
    const auto result = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    if (result.ec != std::errc() || result.ptr != bytes.constData() + bytes.size()) return std::nullopt;
    return value;
}

bool isIntegerType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

std::optional<QJsonValue> encodeValue(const QVariant& value)
{
    const int type = value.typeId();
    if (type == QMetaType::Bool) return QJsonObject{{QStringLiteral("bool"), value.toBool()}};
    if (isIntegerType(type)) {
        if (type == QMetaType::ULongLong && value.toULongLong() > static_cast<qulonglong>(INT64_MAX)) return std::nullopt;
        return QJsonObject{{QStringLiteral("int"), QString::number(value.toLongLong())}};
    }
    if (type == QMetaType::Double || type == QMetaType::Float)
        return QJsonObject{{QStringLiteral("double"), shortestText(value.toDouble())}};
    if (type == QMetaType::QString) return QJsonObject{{QStringLiteral("string"), value.toString()}};
    if (type == QMetaType::QByteArray)
        return QJsonObject{{QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64())}};
    if (type == QMetaType::QDateTime) {
        const QDateTime date = value.toDateTime();
        if (!date.isValid()) return std::nullopt;
        return QJsonObject{{QStringLiteral("date"), QString::number(date.toMSecsSinceEpoch())}};
    }
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        QJsonArray array;
        for (const QVariant& element : value.toList()) {
            auto encoded = encodeValue(element);
            if (!encoded) return std::nullopt;
            array.append(*encoded);
        }
        return QJsonObject{{QStringLiteral("array"), array}};
    }
    if (type == QMetaType::QVariantMap) {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            auto encoded = encodeValue(it.value());
            if (!encoded) return std::nullopt;
            object.insert(it.key(), *encoded);
        }
        return QJsonObject{{QStringLiteral("dict"), object}};
    }
    return std::nullopt;
}

std::optional<QVariant> decodeValue(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject object = json.toObject();
    if (object.size() != 1) return std::nullopt;
    const QString type = object.begin().key();
    const QJsonValue payload = object.begin().value();
    if (type == QLatin1String("bool") && payload.isBool()) return QVariant(payload.toBool());
    if (type == QLatin1String("int") && payload.isString()) {
        bool ok = false;
        const qlonglong number = payload.toString().toLongLong(&ok);
        if (!ok) return std::nullopt;
        return QVariant(number);
    }
    if (type == QLatin1String("double") && payload.isString()) {
        const auto number = parseDouble(payload.toString());
        if (!number) return std::nullopt;
        return QVariant(*number);
    }
    if (type == QLatin1String("string") && payload.isString()) return QVariant(payload.toString());
    if (type == QLatin1String("data") && payload.isString()) {
        auto decoded = QByteArray::fromBase64Encoding(payload.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        return QVariant(*decoded);
    }
    if (type == QLatin1String("date") && payload.isString()) {
        bool ok = false;
        const qint64 ms = payload.toString().toLongLong(&ok);
        if (!ok) return std::nullopt;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    }
    if (type == QLatin1String("array") && payload.isArray()) {
        QVariantList list;
        for (const QJsonValue& element : payload.toArray()) {
            auto decoded = decodeValue(element);
            if (!decoded) return std::nullopt;
            list.push_back(*decoded);
        }
        return QVariant(list);
    }
    if (type == QLatin1String("dict") && payload.isObject()) {
        QVariantMap map;
        const QJsonObject members = payload.toObject();
        for (auto it = members.begin(); it != members.end(); ++it) {
            auto decoded = decodeValue(it.value());
            if (!decoded) return std::nullopt;
            map.insert(it.key(), *decoded);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

bool isUsableSuiteName(const QString& name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QChar(0));
}

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Open suites by file path, so that tests that move XDG_CONFIG_HOME get fresh ones.
std::map<QString, std::unique_ptr<UserDefaults>>& openSuites()
{
    static std::map<QString, std::unique_ptr<UserDefaults>> suites;
    return suites;
}

QString suitePath(const QString& name)
{
    return AppPaths::userDefaultsFolder() + QLatin1Char('/') + name + QStringLiteral(".json");
}

void logDefaultsError(const QString& function, const QString& message)
{
    logPlatformError(QStringLiteral("UserDefaults"), function, message);
}

}  // namespace

UserDefaults::UserDefaults(QString name, QString path) : name_(std::move(name)), path_(std::move(path)) {}

UserDefaults* UserDefaults::standard()
{
    UserDefaults* defaults = open(QString::fromLatin1(kStandardSuiteName));
    if (!defaults) {
        // The program's own settings must always exist; keep them in memory only.
        std::lock_guard lock(registryMutex());
        auto& slot = openSuites()[QStringLiteral(":memory:standard")];
        if (!slot) {
            slot.reset(new UserDefaults(QString::fromLatin1(kStandardSuiteName), {}));
            slot->writeBlocked_ = true;
        }
        return slot.get();
    }
    return defaults;
}

UserDefaults* UserDefaults::suite(const QString& name)
{
    return open(name);
}

UserDefaults* UserDefaults::existingSuite(const QString& name)
{
    if (!isUsableSuiteName(name) || !QFileInfo(suitePath(name)).isFile()) return nullptr;
    return open(name);
}

UserDefaults* UserDefaults::open(const QString& name)
{
    if (!isUsableSuiteName(name)) return nullptr;
    const QString path = suitePath(name);
    std::lock_guard lock(registryMutex());
    auto& slot = openSuites()[path];
    if (!slot) {
        std::unique_ptr<UserDefaults> created(new UserDefaults(name, path));
        if (!created->createFileIfMissing()) {
            openSuites().erase(path);
            return nullptr;
        }
        {
            std::lock_guard valuesLock(created->mutex_);
            created->loadLocked();
        }
        slot = std::move(created);
    }
    return slot.get();
}

void UserDefaults::removePersistentDomain(const QString& name)
{
    if (!isUsableSuiteName(name)) return;
    const QString path = suitePath(name);
    std::lock_guard lock(registryMutex());
    auto found = openSuites().find(path);
    if (found != openSuites().end()) {
        std::lock_guard valuesLock(found->second->mutex_);
        found->second->clearLocked();
        found->second->writeLocked();
        return;
    }
    QFile::remove(path);
}

bool UserDefaults::createFileIfMissing()
{
    const QFileInfo info(path_);
    if (info.exists()) return info.isFile();
    if (!QDir().mkpath(info.absolutePath())) return false;
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(encode({}));
    return file.commit();
}

QByteArray UserDefaults::encode(const QVariantMap& values)
{
    QJsonObject encodedValues;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (auto encoded = encodeValue(it.value())) encodedValues.insert(it.key(), *encoded);
    }
    return QJsonDocument(QJsonObject{{kFileVersionKey, 1}, {kValuesKey, encodedValues}}).toJson(QJsonDocument::Indented);
}

std::optional<QVariantMap> UserDefaults::decode(const QByteArray& bytes, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error) *error = parseError.errorString();
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    if (!document.isObject() || root.value(kFileVersionKey).toInt() != 1 || !root.value(kValuesKey).isObject()) {
        if (error) *error = QStringLiteral("unknown file layout");
        return std::nullopt;
    }
    QVariantMap values;
    const QJsonObject encoded = root.value(kValuesKey).toObject();
    for (auto it = encoded.begin(); it != encoded.end(); ++it) {
        auto value = decodeValue(it.value());
        if (!value) {
            if (error) *error = QStringLiteral("malformed value for key \"%1\"").arg(it.key());
            return std::nullopt;
        }
        values.insert(it.key(), *value);
    }
    return values;
}

void UserDefaults::loadLocked()
{
    if (path_.isEmpty()) return;
    QFile file(path_);
    const QFileInfo info(path_);
    if (!info.exists()) {
        values_.clear();
        loadedModified_ = {};
        loadedSize_ = -1;
        return;
    }
    QString problem;
    std::optional<QVariantMap> decoded;
    if (file.open(QIODevice::ReadOnly)) {
        decoded = decode(file.readAll(), &problem);
        file.close();
    } else {
        problem = file.errorString();
    }
    if (decoded) {
        values_ = *decoded;
        loadedModified_ = info.lastModified();
        loadedSize_ = info.size();
        return;
    }
    const QString keptAs =
        path_ + QStringLiteral(".corrupt-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    values_.clear();
    if (QFile::rename(path_, keptAs)) {
        logDefaultsError(QStringLiteral("load()"), QStringLiteral("Settings file %1 is unreadable (%2); kept it as %3 and started empty")
                                                       .arg(path_, problem, keptAs));
        loadedModified_ = {};
        loadedSize_ = -1;
    } else {
        writeBlocked_ = true;
        logDefaultsError(QStringLiteral("load()"),
                         QStringLiteral("Settings file %1 is unreadable (%2) and cannot be moved aside; changes stay in memory")
                             .arg(path_, problem));
    }
}

bool UserDefaults::writeLocked()
{
    if (writeBlocked_ || path_.isEmpty()) return false;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile file(path_);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        file.write(encode(values_));
        written = file.commit();
    }
    dirty_ = !written;
    if (written) {
        const QFileInfo info(path_);
        loadedModified_ = info.lastModified();
        loadedSize_ = info.size();
    } else {
        logDefaultsError(QStringLiteral("write()"),
                         QStringLiteral("Couldn't write settings file %1: %2").arg(path_, file.errorString()));
    }
    return written;
}

void UserDefaults::clearLocked()
{
    values_.clear();
}

QVariant UserDefaults::object(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.value(key);
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

bool UserDefaults::isSupportedValue(const QVariant& value)
{
    return encodeValue(value).has_value();
}

bool UserDefaults::set(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        remove(key);
        return true;
    }
    if (!isSupportedValue(value)) {
        logDefaultsError(QStringLiteral("set(key:value:)"),
                         QStringLiteral("Refused a value of type %1 for key %2").arg(QString::fromLatin1(value.typeName()), key));
        return false;
    }
    std::lock_guard lock(mutex_);
    values_.insert(key, value);
    writeLocked();
    return true;
}

void UserDefaults::remove(const QString& key)
{
    std::lock_guard lock(mutex_);
    if (values_.remove(key) > 0) writeLocked();
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(mutex_);
    if (dirty_) return writeLocked();
    if (path_.isEmpty() || writeBlocked_) return !writeBlocked_;
    const QFileInfo info(path_);
    if (info.exists() && (info.lastModified() != loadedModified_ || info.size() != loadedSize_)) loadLocked();
    return true;
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(mutex_);
    return values_;
}

}  // namespace Platform
