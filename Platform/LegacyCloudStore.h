#pragma once

#include "Error.h"
#include "Timestamp.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>

namespace Platform {

// The earlier version's cloud store of the user's records: a private zone of
// typed records read as changes since a token. This platform has no such
// store; the program's one (makeLegacyCloudStore) is the empty store of a
// machine without a cloud account, and tests give their own.

// A field value as the store types it.
using LegacyCloudValue = std::variant<qint64, double, bool, QString, QByteArray, Timestamp>;

struct LegacyCloudRecord {
    QString recordName;  // identifies the record in its zone
    QString recordType;
    QMap<QString, LegacyCloudValue> fields;
};

// One page of a zone's changes.
struct LegacyCloudChangePage {
    QList<LegacyCloudRecord> records;  // changed or created
    QStringList deletions;             // record names
    std::optional<QByteArray> token;   // where the next page starts
    bool moreComing = false;
};

// A failure of the store, with the store's numeric code.
class LegacyCloudError : public Error {
public:
    static constexpr int kZoneNotFound = 26;

    LegacyCloudError(int code, QString text) : code_(code), text_(std::move(text)) {}
    int code() const { return code_; }
    QString describe() const override { return text_; }

private:
    int code_;
    QString text_;
};

class LegacyCloudStore {
public:
    virtual ~LegacyCloudStore() = default;
    // Identifies the account the store belongs to; throws when there is none usable.
    virtual QCoro::Task<QString> identify() = 0;
    // The changes of `zone` since `token` (all of them without one).
    virtual QCoro::Task<LegacyCloudChangePage> fetchChanges(QString zone, std::optional<QByteArray> token) = 0;
};

// The store of this machine: one fixed identity and no records at all, so a
// recovery from it completes at once with nothing to import.
std::shared_ptr<LegacyCloudStore> makeLegacyCloudStore();

// Posted when the cloud account changes; this platform never posts it.
inline QString legacyCloudAccountChanged() { return QStringLiteral("CKAccountChangedNotification"); }

}  // namespace Platform
