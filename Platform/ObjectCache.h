#pragma once

#include "Error.h"
#include "Timestamp.h"

#include <QByteArray>
#include <QCache>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace Platform::ObjectCache {

// When a stored entry stops being readable.
class Expiry {
public:
    static Expiry never() { return Expiry(Kind::never, 0, {}); }
    static Expiry seconds(double seconds) { return Expiry(Kind::seconds, seconds, {}); }
    static Expiry date(Timestamp date) { return Expiry(Kind::date, 0, date); }

    // The moment an entry written at `now` expires; absent for never.
    std::optional<Timestamp> deadline(Timestamp now) const;

    bool operator==(const Expiry&) const = default;

private:
    enum class Kind { never, seconds, date };
    Expiry(Kind kind, double seconds, Timestamp date) : kind_(kind), seconds_(seconds), date_(date) {}
    Kind kind_;
    double seconds_;
    Timestamp date_;
};

struct MemoryConfig {
    Expiry expiry = Expiry::never();
    // 0 means no limit. Every entry costs 1.
    qint64 countLimit = 0;
    qint64 totalCostLimit = 0;
};

struct DiskConfig {
    // Name of the storage: its folder below `directory`.
    QString name;
    Expiry expiry = Expiry::never();
    // Bytes; 0 means no limit. Beyond it expired entries go first, then the
    // least recently modified.
    qint64 maxSize = 0;
    // Absent: the application's caches folder.
    std::optional<QString> directory;
};

enum class StorageFailure { notFound, decodingFailed, encodingFailed, writeFailed, folderUnavailable };

class StorageError : public KindedError<StorageFailure> {
public:
    using Kind = StorageFailure;
    explicit StorageError(Kind kind, QString detail = {}) : KindedError(kind, std::move(detail)) {}
    QString describe() const override;
};

using Clock = std::function<Timestamp()>;

// Bytes by text key, in memory and in files of one folder. Each entry is a
// file named by the SHA-256 of its key, written atomically; it carries its
// key and expiry, so another instance on the same folder reads it back.
// Expired entries read as absent and are removed. Safe from any thread.
class HybridStorage {
public:
    // Throws StorageError (folderUnavailable) when the folder cannot be made.
    HybridStorage(DiskConfig disk, MemoryConfig memory, Clock clock = &Timestamp::now);

    QString folder() const { return folder_; }

    // Throws StorageError: notFound when absent or expired.
    QByteArray data(const QString& key);
    // An absent expiry takes each layer's configured one. Throws StorageError
    // (writeFailed) when the file cannot be written whole; the entry then stays
    // as it was, on disk and in memory.
    void setData(const QString& key, const QByteArray& data, std::optional<Expiry> expiry = std::nullopt);
    void remove(const QString& key);
    void removeAll();
    void removeExpired();

    // Bytes of every entry file in the folder.
    qint64 totalSize() const;
    // Replaces the disk size limit (0: none); a lower one trims at once.
    void setMaxSize(qint64 bytes);
    qint64 maxSize() const;
    // File name of the entry for `key`.
    static QString fileName(const QString& key);

private:
    struct MemoryEntry {
        QByteArray data;
        std::optional<Timestamp> deadline;
    };
    struct DiskEntry {
        QString key;
        std::optional<Timestamp> deadline;
        QByteArray data;
    };

    static std::optional<DiskEntry> readFile(const QString& path);
    bool isExpired(const std::optional<Timestamp>& deadline) const;
    void trimToSizeLocked(const QString& keepFileName);

    DiskConfig disk_;
    MemoryConfig memory_;
    Clock clock_;
    QString folder_;
    mutable std::mutex mutex_;
    QCache<QString, MemoryEntry> memoryEntries_;
};

}  // namespace Platform::ObjectCache
