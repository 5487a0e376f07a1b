#pragma once

#include "Platform/Error.h"

#include <QString>

class QSqlError;

namespace ZarnKit {

// A failure of the favourites store: what was being done and SQLite's reason.
// `isDamaged()`: the store itself cannot be used (SQLite finds it corrupt or
// no database, or it is something else than a store of this version), as
// opposed to a failure of its surroundings (a full disk, a folder that cannot
// be written, a lock held elsewhere). The user reads a full disk in words of
// their own; the log keeps SQLite's.
class FavoriteStoreError : public Platform::Error {
public:
    FavoriteStoreError(QString action, QString reason, bool isDamaged = false)
        : action_(std::move(action)), reason_(std::move(reason)), isDamaged_(isDamaged)
    {
    }
    FavoriteStoreError(QString action, const QSqlError& error);

    const QString& action() const { return action_; }
    const QString& reason() const { return reason_; }
    bool isDamaged() const { return isDamaged_; }
    bool isDiskFull() const { return isDiskFull_; }
    QString describe() const override;
    QString localizedDescription() const override;

private:
    QString action_;
    QString reason_;
    bool isDamaged_;
    bool isDiskFull_ = false;
};

}  // namespace ZarnKit
