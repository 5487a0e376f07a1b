#include "WallpaperHistoryStore.h"

#include "Platform/Json.h"
#include "Platform/UserDefaults.h"

namespace Zarn {

namespace {
bool isRandom(const ZarnKit::WallpaperHistoryEntry& entry)
{
    return entry.source() == ZarnKit::WallpaperSource::random;
}
}  // namespace

WallpaperHistoryStore::WallpaperHistoryStore(Platform::UserDefaults& userDefaults, QString key, QObject* parent)
    : QObject(parent), userDefaults_(userDefaults), key_(std::move(key)), entries_(load(userDefaults_, key_))
{
}

QList<ZarnKit::WallpaperHistoryEntry> WallpaperHistoryStore::load(const Platform::UserDefaults& userDefaults,
                                                                  const QString& key)
{
    const QVariant stored = userDefaults.object(key);
    if (stored.typeId() != QMetaType::QByteArray) return {};
    try {
        // Newest first: what lies past the cap (a file not written by this
        // store) is left undecoded.
        QJsonArray kept = Platform::Json::parseValue(stored.toByteArray()).toArray();
        if (kept.size() > maxEntries) {
            QJsonArray newest;
            for (qsizetype i = 0; i < maxEntries; ++i) newest.append(kept.at(i));
            kept = newest;
        }
        return Platform::Json::Codec<QList<ZarnKit::WallpaperHistoryEntry>>::read(kept, {});
    } catch (const Platform::Json::DecodingError&) {
        return {};
    }
}

QList<ZarnKit::WallpaperHistoryEntry> WallpaperHistoryStore::randomEntries() const
{
    QList<ZarnKit::WallpaperHistoryEntry> result;
    std::copy_if(entries_.cbegin(), entries_.cend(), std::back_inserter(result), isRandom);
    return result;
}

void WallpaperHistoryStore::record(const ZarnKit::WallpaperHistoryEntry& entry)
{
    entries_.prepend(entry);
    if (entries_.size() > maxEntries) entries_.remove(maxEntries, entries_.size() - maxEntries);
    emit entriesChanged();
    save();
}

void WallpaperHistoryStore::clearRandomHistory()
{
    if (entries_.removeIf(isRandom) > 0) emit entriesChanged();
    save();
}

void WallpaperHistoryStore::save()
{
    QByteArray bytes;
    try {
        bytes = Platform::Json::serialize(Platform::Json::Codec<QList<ZarnKit::WallpaperHistoryEntry>>::write(entries_));
    } catch (const Platform::Json::EncodingError&) {
        return;
    }
    userDefaults_.set(key_, bytes);
}

}  // namespace Zarn
