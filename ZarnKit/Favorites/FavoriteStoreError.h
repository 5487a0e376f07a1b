#pragma once

#include "Platform/Error.h"

#include <QString>

class QSqlError;

namespace ZarnKit {

// A failure of the favourites store: what was being done and SQLite's reason.
class FavoriteStoreError : public Platform::Error {
public:
    FavoriteStoreError(QString action, QString reason) : action_(std::move(action)), reason_(std::move(reason)) {}
    FavoriteStoreError(QString action, const QSqlError& error);

    const QString& action() const { return action_; }
    const QString& reason() const { return reason_; }
    QString describe() const override;

private:
    QString action_;
    QString reason_;
};

}  // namespace ZarnKit
