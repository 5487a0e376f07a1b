#include "FavoriteStoreError.h"

#include <QSqlError>

namespace ZarnKit {

namespace {
// SQLite's primary result codes (the driver may give an extended one).
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

bool isDamage(const QSqlError& error)
{
    bool isNumber = false;
    const int code = error.nativeErrorCode().toInt(&isNumber) & 0xff;
    return isNumber && (code == kSqliteCorrupt || code == kSqliteNotADatabase);
}
}  // namespace

FavoriteStoreError::FavoriteStoreError(QString action, const QSqlError& error)
    : FavoriteStoreError(std::move(action), error.text().isEmpty() ? QStringLiteral("unknown error") : error.text(),
                         isDamage(error))
{
}

QString FavoriteStoreError::describe() const { return action_ + QStringLiteral(": ") + reason_; }

}  // namespace ZarnKit
