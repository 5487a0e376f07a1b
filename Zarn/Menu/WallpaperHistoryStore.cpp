#include "WallpaperHistoryStore.h"

#include "ZarnKit/Logging.h"

#include "Platform/Json.h"
#include "Platform/KeptAside.h"
#include "Platform/UserDefaults.h"

#include <algorithm>

namespace Zarn {

namespace {
bool isRandom(const ZarnKit::WallpaperHistoryEntry& entry)
{
    return entry.source() == ZarnKit::WallpaperSource::random;
}

// The stored array (empty when nothing is stored), or nothing with `problem`
// saying why the value is no history at all.
std::optional<QJsonArray> storedArray(const QVariant& stored, QString& problem)
{
    if (!stored.isValid()) return QJsonArray();
    if (stored.typeId() != QMetaType::QByteArray) {
        problem = QStringLiteral("a value of type %1, not bytes").arg(QString::fromLatin1(stored.typeName()));
        return std::nullopt;
    }
    QJsonValue value;
    try {
        value = Platform::Json::parseValue(stored.toByteArray());
    } catch (const Platform::Json::DecodingError& error) {
        problem = error.describe();
        return std::nullopt;
    }
    if (!value.isArray()) {
        problem = QStringLiteral("not a JSON array");
        return std::nullopt;
    }
    return value.toArray();
}
}  // namespace

WallpaperHistoryStore::WallpaperHistoryStore(Platform::UserDefaults& userDefaults, QString key, QObject* parent)
    : QObject(parent), userDefaults_(userDefaults), key_(std::move(key))
{
    QString unreadable;
    entries_ = load(userDefaults_, key_, &unreadable);
    if (!unreadable.isEmpty()) keepUnreadableValueAside(unreadable);
}

// Moved under a key of its own in one write: the next start finds no
// unreadable value to copy again.
void WallpaperHistoryStore::keepUnreadableValueAside(const QString& problem)
{
    const QVariant stored = userDefaults_.object(key_);
    const QString asideKey = Platform::keptAsidePath(key_);
    userDefaults_.setValues({{asideKey, stored}, {key_, QVariant()}});
    ZarnKit::clog(ZarnKit::LogLevel::error, [&] {
        return QStringLiteral("Wallpaper history is unreadable (%1); started empty and kept the value under %2")
            .arg(problem, asideKey);
    });
}

QList<ZarnKit::WallpaperHistoryEntry> WallpaperHistoryStore::load(const Platform::UserDefaults& userDefaults,
                                                                  const QString& key, QString* unreadable)
{
    QString problem;
    const std::optional<QJsonArray> stored = storedArray(userDefaults.object(key), problem);
    if (!stored) {
        if (unreadable) *unreadable = problem;
        return {};
    }
    const QJsonArray& elements = *stored;
    // Newest first: what lies past the cap (a file not written by this store)
    // is left undecoded. An element that does not decode (a later version's,
    // or damaged) is left out alone; the stored value keeps it until the next
    // change is saved.
    QList<ZarnKit::WallpaperHistoryEntry> entries;
    const qsizetype considered = std::min(elements.size(), maxEntries);
    for (qsizetype i = 0; i < considered; ++i) {
        try {
            entries.push_back(Platform::Json::Codec<ZarnKit::WallpaperHistoryEntry>::read(
                elements.at(i), Platform::Json::childPath(QString(), i)));
        } catch (const Platform::Json::DecodingError& error) {
            ZarnKit::clog(ZarnKit::LogLevel::error, [&] {
                return QStringLiteral("Left out wallpaper history entry %1 of %2: %3")
                    .arg(i + 1)
                    .arg(elements.size())
                    .arg(error.describe());
            });
        }
    }
    return entries;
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
    // Nothing removed, nothing written: the stored value may still hold
    // elements that were left out when it was read.
    if (entries_.removeIf(isRandom) == 0) return;
    emit entriesChanged();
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

#include "moc_WallpaperHistoryStore.cpp"
