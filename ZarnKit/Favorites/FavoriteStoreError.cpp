#include "FavoriteStoreError.h"

#include <QCoreApplication>
#include <QSqlError>

namespace ZarnKit {

namespace {
// SQLite's primary result codes (the driver may give an extended one).
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteFull = 13;
constexpr int kSqliteNotADatabase = 26;

// SQLite's primary result code; -1 without one.
int primaryCode(const QSqlError& error)
{
    bool isNumber = false;
    const int code = error.nativeErrorCode().toInt(&isNumber) & 0xff;
    return isNumber ? code : -1;
}
}  // namespace

FavoriteStoreError::FavoriteStoreError(QString action, const QSqlError& error)
    : FavoriteStoreError(std::move(action), error.text().isEmpty() ? QStringLiteral("unknown error") : error.text(),
                         primaryCode(error) == kSqliteCorrupt || primaryCode(error) == kSqliteNotADatabase)
{
    isDiskFull_ = primaryCode(error) == kSqliteFull;
}

QString FavoriteStoreError::describe() const { return action_ + QStringLiteral(": ") + reason_; }

QString FavoriteStoreError::localizedDescription() const
{
    if (!isDiskFull_) return describe();
    //: Shown when a favourite cannot be added or removed because the disk that
    //: holds the favourites has no free space left.
    return QCoreApplication::translate("FavoriteStoreError",
                                       "Your favourites cannot be saved because the disk is full. "
                                       "Free up some space and try again.");
}

}  // namespace ZarnKit
