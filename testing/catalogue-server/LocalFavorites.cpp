#include "LocalFavorites.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <stdexcept>

namespace ZarnTesting {

namespace {

QString dateText(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

QDateTime dateOf(const QJsonValue& value) { return QDateTime::fromString(value.toString(), Qt::ISODateWithMs).toUTC(); }

}  // namespace

FavoriteTable readFavoriteFile(const QString& path)
{
    QFile file(path);
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error(path.toStdString() + " holds no favourites");
    FavoriteTable table;
    const QJsonObject users = document.object();
    for (auto user = users.begin(); user != users.end(); ++user) {
        QMap<qint64, StoredFavorite>& favorites = table[user.key()];
        for (const QJsonValue& value : user.value().toArray()) {
            const QJsonObject item = value.toObject();
            favorites.insert(item.value(QStringLiteral("wallpaperId")).toInteger(),
                             {.isDeleted = item.value(QStringLiteral("isDeleted")).toBool(),
                              .createdAt = dateOf(item.value(QStringLiteral("createdAt"))),
                              .updatedAt = dateOf(item.value(QStringLiteral("updatedAt"))),
                              .receivedAt = dateOf(item.value(QStringLiteral("receivedAt")))});
        }
    }
    return table;
}

bool writeFavoriteFile(const QString& path, const FavoriteTable& favorites)
{
    QJsonObject users;
    for (auto user = favorites.begin(); user != favorites.end(); ++user) {
        QJsonArray items;
        for (auto it = user->begin(); it != user->end(); ++it)
            items.append(QJsonObject{{QStringLiteral("wallpaperId"), it.key()},
                                     {QStringLiteral("isDeleted"), it->isDeleted},
                                     {QStringLiteral("createdAt"), dateText(it->createdAt)},
                                     {QStringLiteral("updatedAt"), dateText(it->updatedAt)},
                                     {QStringLiteral("receivedAt"), dateText(it->receivedAt)}});
        users.insert(user.key(), items);
    }
    const QByteArray bytes = QJsonDocument(users).toJson(QJsonDocument::Compact);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QMap<qint64, StoredFavorite> firstFavorites(const Catalogue& catalogue, const QDateTime& now)
{
    QMap<qint64, StoredFavorite> favorites;
    const QList<QJsonObject>& wallpapers = catalogue.wallpapers();
    for (qsizetype i = 0; i < std::min<qsizetype>(3, wallpapers.size()); ++i) {
        const QDateTime added = now.addSecs(i - 3);
        favorites.insert(wallpapers[i].value(QStringLiteral("id")).toInteger(),
                         {.createdAt = added, .updatedAt = added, .receivedAt = now});
    }
    return favorites;
}

}  // namespace ZarnTesting
