#include "FavoriteStoreError.h"

#include <QSqlError>

namespace ZarnKit {

FavoriteStoreError::FavoriteStoreError(QString action, const QSqlError& error)
    : FavoriteStoreError(std::move(action), error.text().isEmpty() ? QStringLiteral("unknown error") : error.text())
{
}

QString FavoriteStoreError::describe() const { return action_ + QStringLiteral(": ") + reason_; }

}  // namespace ZarnKit
