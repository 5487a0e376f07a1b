#pragma once

#include "Platform/LegacyCloudStore.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace ZarnTest {

// A legacy cloud store with the pages a test gives: no such store runs on
// this platform. Page N answers the Nth fetch of a recovery; a page may
// instead fail with an error.
class FakeLegacyCloudStore : public Platform::LegacyCloudStore {
public:
    struct Page {
        Platform::LegacyCloudChangePage changes;
        std::optional<Platform::LegacyCloudError> failure;
    };

    // The identities answered in turn; the last one repeats.
    QStringList identities{QStringLiteral("icloud-user")};
    QList<Page> pages;
    // Awaited at each fetch, before it answers.
    std::function<QCoro::Task<>(int fetch)> onFetch;

    int fetches = 0;
    QList<std::optional<QByteArray>> tokens;  // of each fetch
    QStringList zones;

    QCoro::Task<QString> identify() override
    {
        const QString identity = identities.size() > 1 ? identities.takeFirst() : identities.first();
        co_return identity;
    }

    QCoro::Task<Platform::LegacyCloudChangePage> fetchChanges(QString zone, std::optional<QByteArray> token) override
    {
        zones << zone;
        tokens << token;
        const int index = fetches++ % int(pages.size());
        if (onFetch) {
            QCoro::Task<> hook = onFetch(index);
            co_await std::move(hook);
        }
        const Page page = pages.value(index);
        if (page.failure) throw *page.failure;
        co_return page.changes;
    }

    // A "Favorite" record with the three required fields and a payload.
    static Platform::LegacyCloudRecord favorite(const QString& name, qint64 wallpaperId, bool isDeleted,
                                                const QByteArray& payload = "{\"mediumThumbnail\":\"https://img/m\"}")
    {
        Platform::LegacyCloudRecord record{.recordName = name, .recordType = QStringLiteral("Favorite")};
        record.fields.insert(QStringLiteral("wallpaperID"), wallpaperId);
        record.fields.insert(QStringLiteral("favoriteCreatedAt"), Platform::Timestamp::fromSecondsSince1970(1'600'000'000));
        record.fields.insert(QStringLiteral("isDeleted"), isDeleted);
        if (!payload.isEmpty()) record.fields.insert(QStringLiteral("zarnWallpaperPayload"), payload);
        return record;
    }
};

}  // namespace ZarnTest
