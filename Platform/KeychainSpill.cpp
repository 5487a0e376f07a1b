/*
 * Stores pending keychain changes as a JSON array and reads them back at a later start. Each entry
 * becomes one object, with its bytes in Base64 and a removal as a null value. Saving reports its
 * failure to the caller, while loading logs a problem and still returns the entries it could
 * decode.
 */
#include "KeychainSpill.h"

#include "AppPaths.h"
#include "AtomicFile.h"
#include "Json.h"
#include "Log/LogRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace Platform::KeychainSpill {

namespace {

const QString kLogFile = QStringLiteral("KeychainSpill");

// Base64 lets any bytes pass through a JSON string: the bytes "abc" are stored as "YWJj". Null
// stays distinct from "", which is an empty value and not a removal.
QJsonObject encode(const KeychainSpillEntry& entry)
{
    QJsonObject object{{QStringLiteral("service"), entry.service},
                       {QStringLiteral("key"), entry.key},
                       {QStringLiteral("isText"), entry.isText}};
    object.insert(QStringLiteral("value"), entry.value ? QJsonValue(QString::fromLatin1(entry.value->toBase64()))
                                                       : QJsonValue(QJsonValue::Null));
    return object;
}

std::optional<KeychainSpillEntry> decode(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const QJsonValue service = object.value(QStringLiteral("service"));
    const QJsonValue key = object.value(QStringLiteral("key"));
    const QJsonValue stored = object.value(QStringLiteral("value"));
    // A missing "value" is undefined, not null, so an incomplete entry is refused instead of being
    // taken for a removal.
    if (!service.isString() || !key.isString() || !(stored.isString() || stored.isNull())) return std::nullopt;
    KeychainSpillEntry entry{service.toString(), key.toString(), std::nullopt,
                             object.value(QStringLiteral("isText")).toBool(true)};
    if (stored.isString()) {
        // Damaged Base64 refuses the entry; lenient decoding would hand altered bytes to the
        // keychain.
        const auto bytes = QByteArray::fromBase64Encoding(stored.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes) return std::nullopt;
        entry.value = *bytes;
    }
    return entry;
}

}  // namespace

QString defaultPath() { return AppPaths::dataHome() + QStringLiteral("/zarn/keychain-pending.json"); }

std::optional<QString> save(const QString& path, const QList<KeychainSpillEntry>& entries)
{
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return QStringLiteral("its folder cannot be made");
    QJsonArray array;
    for (const KeychainSpillEntry& entry : entries) array.append(encode(entry));
    return writeFileAtomically(path, Json::serialize(array), 0600);
}

QList<KeychainSpillEntry> load(const QString& path)
{
    QFile file(path);
    if (!file.exists()) return {};
    QList<KeychainSpillEntry> entries;
    QString problem;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else {
        try {
            const QJsonValue stored = Json::parseValue(file.readAll());
            for (const QJsonValue& value : stored.toArray()) {
                // One bad entry does not stop the others from being returned; `problem` keeps only
                // the last reason found.
                if (auto entry = decode(value)) entries.append(*entry);
                else problem = QStringLiteral("an entry of another shape");
            }
            // toArray() gives an empty array for other JSON values, so without this check they
            // would pass as an empty list.
            if (!stored.isArray()) problem = QStringLiteral("not a list");
        } catch (const Json::DecodingError& error) {
            problem = error.describe();
        }
    }
    if (!problem.isEmpty())
        logPlatformError(kLogFile, QStringLiteral("load"),
                         QStringLiteral("Keychain changes kept from an earlier run in %1 cannot all be read (%2)").arg(path, problem));
    return entries;
}

}  // namespace Platform::KeychainSpill
