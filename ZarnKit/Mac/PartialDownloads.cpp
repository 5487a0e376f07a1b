/*
 * Keeps a process-wide table of the paths being downloaded to, and clears a folder of partial
 * files that are not in it. claim() enters a path and a start time, and the returned Claim takes
 * the entry out when it is destroyed or assigned over. removeLeftovers() consults the same table
 * under the same mutex.
 */
#include "PartialDownloads.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <algorithm>
#include <mutex>

namespace ZarnKit {

namespace {

struct Registry {
    std::mutex mutex;
    // Path -> when its download began (ms since 1970); a path may be claimed twice.
    QMultiHash<QString, qint64> running;
};

Registry& registry()
{
    static Registry shared;
    return shared;
}

// Claims and folder entries are compared as text, so both must pass through here to be spelled
// alike.
QString keyOf(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

}  // namespace

PartialDownloads::Claim& PartialDownloads::Claim::operator=(Claim&& other) noexcept
{
    if (this != &other) {
        release();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

void PartialDownloads::Claim::release()
{
    if (path_.isEmpty()) return;
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    // Erases a single entry, so a second claim on the same path still protects the file.
    const auto found = shared.running.find(path_);
    if (found != shared.running.end()) shared.running.erase(found);
    path_.clear();
}

PartialDownloads::Claim PartialDownloads::claim(const QString& path)
{
    const QString key = keyOf(path);
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.running.insert(key, QDateTime::currentMSecsSinceEpoch());
    return Claim(key);
}

bool PartialDownloads::isPartialFileName(const QString& name)
{
    // "." + a UUID in upper case (36 characters) + the suffix.
    constexpr qsizetype kUuidLength = 36;
    if (!name.startsWith(QLatin1Char('.'))) return false;
    // The suffix starts at offset 37; for a shorter name mid() gives an empty text, which the next
    // test rejects.
    const QString suffix = name.mid(1 + kUuidLength);
    if (suffix != QLatin1String(".part") && suffix != QLatin1String(".download")) return false;
    const QString uuid = name.mid(1, kUuidLength);
    return uuid == uuid.toUpper() && !QUuid::fromString(uuid).isNull();
}

QStringList PartialDownloads::removeLeftovers(const QString& folder)
{
    QStringList removed;
    const auto entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    Registry& shared = registry();
    for (const QFileInfo& entry : entries) {
        if (!isPartialFileName(entry.fileName())) continue;
        const QString key = keyOf(entry.filePath());
        // Judged and removed under the lock: a download that starts meanwhile claims its file first.
        std::lock_guard lock(shared.mutex);
        if (shared.running.contains(key)) continue;
        // With nothing running the limit is the present moment. With downloads begun at 5000 and
        // 8000 it is 5000: an unclaimed file last written at 4999 goes, one written at 5000 stays.
        qint64 oldestStart = QDateTime::currentMSecsSinceEpoch();
        for (const qint64 started : std::as_const(shared.running)) oldestStart = std::min(oldestStart, started);
        const QFileInfo now(entry.filePath());  // as it is now, not when the folder was listed
        if (!now.exists() || now.lastModified().toMSecsSinceEpoch() >= oldestStart) continue;
        if (QFile::remove(entry.filePath())) removed << entry.filePath();
    }
    return removed;
}

}  // namespace ZarnKit
