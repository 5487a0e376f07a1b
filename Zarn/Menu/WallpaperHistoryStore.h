#pragma once

#include "ZarnKit/Mac/WallpaperHistoryEntry.h"

#include <QList>
#include <QObject>
#include <QString>

namespace Platform {
class UserDefaults;
}

namespace Zarn {

// The wallpapers the program has set, newest first, kept in a settings suite
// so that they survive restarts. Stored as one bytes value holding a JSON
// array of the entries in list order. Main thread only.
class WallpaperHistoryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<ZarnKit::WallpaperHistoryEntry> entries READ entries NOTIFY entriesChanged)
public:
    static constexpr const char* kDefaultKey = "ZarnMacWallpaperHistory";
    static constexpr qsizetype maxEntries = 50;

    // Loads the stored history at once. A stored value that is no history at
    // all (not bytes, not JSON, not an array) is logged and copied under a
    // key of its own, "<key>.corrupt-<UTC time>", before anything replaces it.
    explicit WallpaperHistoryStore(Platform::UserDefaults& userDefaults,
                                   QString key = QString::fromLatin1(kDefaultKey), QObject* parent = nullptr);

    // The stored list, newest first, cut to its first maxEntries elements;
    // empty when nothing is stored or it is not a JSON array. Each element
    // that does not decode is left out and logged; the others keep their order.
    // A stored value that is no history at all leaves `unreadable` saying why.
    static QList<ZarnKit::WallpaperHistoryEntry> load(const Platform::UserDefaults& userDefaults, const QString& key,
                                                      QString* unreadable = nullptr);

    const QList<ZarnKit::WallpaperHistoryEntry>& entries() const { return entries_; }
    // The entries of random wallpapers, in list order.
    QList<ZarnKit::WallpaperHistoryEntry> randomEntries() const;

    // Adds the entry as the newest, keeps the newest maxEntries, and saves.
    void record(const ZarnKit::WallpaperHistoryEntry& entry);
    // Drops the entries of random wallpapers (the others keep their order),
    // and saves when it dropped any.
    void clearRandomHistory();
    // Writes the entries over the stored value; an entry that cannot be
    // encoded leaves the stored value as it was.
    void save();

signals:
    void entriesChanged();

private:
    void keepUnreadableValueAside(const QString& problem);

    Platform::UserDefaults& userDefaults_;
    const QString key_;
    QList<ZarnKit::WallpaperHistoryEntry> entries_;
};

}  // namespace Zarn
