// A second process on the program's favourites store (DataProvider::main in
// the XDG folders of its environment).
//
//   zarn-favorites-probe add <wallpaper id> <user id|-> <thumbnail>
//   zarn-favorites-probe list <user id|->     every record of the owner, tombstones included
//
// Prints {"ok": ..., "error": ..., "favorites": [...]} as its last line; exits
// 0 on success, 1 when the store failed, 2 on bad usage. Set up as the
// program is: its log and settings in the XDG folders, its own keychain items
// in memory.
#include "ZarnKit/AppConfig.h"
#include "ZarnKit/Favorites/FavoriteDataActor.h"

#include "Velmora/App.h"

#include "Platform/Await.h"
#include "Platform/Error.h"
#include "Platform/Keychain.h"
#include "Platform/Log/LogRegistry.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace ZarnKit;

namespace {
std::optional<QString> owner(const QString& argument)
{
    return argument == QStringLiteral("-") ? std::nullopt : std::optional<QString>(argument);
}

QJsonObject describe(const SchemaV1::ZarnFavorite& favorite)
{
    return {{QStringLiteral("wallpaperId"), favorite.wallpaperId},
            {QStringLiteral("userId"), favorite.userId ? QJsonValue(*favorite.userId) : QJsonValue()},
            {QStringLiteral("uuid"), favorite.uuid.toString(QUuid::WithoutBraces)},
            {QStringLiteral("createdAt"), static_cast<qint64>(favorite.createdAt.microsecondsSince1970())},
            {QStringLiteral("updatedAt"), static_cast<qint64>(favorite.updatedAt.microsecondsSince1970())},
            {QStringLiteral("isSoftDeleted"), favorite.isSoftDeleted},
            {QStringLiteral("wallpaperMediumThumbnail"), favorite.wallpaperMediumThumbnail}};
}

int report(bool ok, const QString& error, const QList<SchemaV1::ZarnFavorite>& favorites = {})
{
    QJsonArray list;
    for (const auto& favorite : favorites) list.append(describe(favorite));
    const QJsonObject fields{{QStringLiteral("ok"), ok}, {QStringLiteral("error"), error}, {QStringLiteral("favorites"), list}};
    std::printf("%s\n", QJsonDocument(fields).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return ok ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
    Velmora::App::shared().setup(std::make_shared<ZarnKit::MainAppConfig>());
    // Every line is in the log file before the process ends.
    struct FlushedLog {
        ~FlushedLog() { Platform::LogRegistry::shared().flush(); }
    } flushedLog;
    FavoriteDataActor& actor = FavoriteDataActor::shared();
    try {
        if (arguments.size() == 4 && arguments.at(0) == QStringLiteral("add")) {
            const auto added = Platform::waitFor(
                actor.addFavorite(arguments.at(1).toLongLong(), arguments.at(3), owner(arguments.at(2))));
            return report(true, {}, {added});
        }
        if (arguments.size() == 2 && arguments.at(0) == QStringLiteral("list"))
            return report(true, {}, Platform::waitFor(actor.getFavorites(true, owner(arguments.at(1)))));
    } catch (const std::exception& error) {
        return report(false, Platform::describeException(error));
    }
    std::fprintf(stderr, "usage: zarn-favorites-probe add <wallpaper id> <user id|-> <thumbnail> | list <user id|->\n");
    return 2;
}
