/*
 * Stores byte arrays under string keys in two layers, a QCache in memory and one file per key in a
 * folder. data() tries memory first, then the file, and puts what it read back into memory;
 * setData() writes the file first and memory after it. An entry has a deadline in each layer,
 * checked when it is used or swept. The mutex is taken by the public operations that touch the
 * memory entries or the size limit, and trimToSizeLocked() relies on its caller holding it.
 */
#include "ObjectCache.h"

#include "AppPaths.h"
#include "AtomicFile.h"
#include "OldestFirstPruning.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <vector>

namespace Platform::ObjectCache {

namespace {

constexpr quint32 kFileMagic = 0x5a4f4331;  // "ZOC1"
// Written in place of a deadline for an entry that never expires; readFile() turns it back into no
// deadline.
constexpr qint64 kNeverDeadline = std::numeric_limits<qint64>::max();

// Matches what fileName() makes, a SHA-256 digest as 64 lowercase hex digits, so sweeps and totals
// pass over other files in the folder.
bool isEntryFileName(const QString& name)
{
    if (name.size() != 64) return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

// The smaller of the positive limits wins, zero or less meaning no limit: 100 and 50 give 50.
// Entries are inserted at cost 1, so this is a number of entries.
qsizetype memoryCapacity(const MemoryConfig& config)
{
    qint64 limit = std::numeric_limits<qsizetype>::max();
    if (config.countLimit > 0) limit = std::min(limit, config.countLimit);
    if (config.totalCostLimit > 0) limit = std::min(limit, config.totalCostLimit);
    return static_cast<qsizetype>(limit);
}

}  // namespace

std::optional<Timestamp> Expiry::deadline(Timestamp now) const
{
    switch (kind_) {
    case Kind::never:
        return std::nullopt;
    case Kind::seconds:
        return now.addingSeconds(seconds_);
    case Kind::date:
        return date_;
    }
    return std::nullopt;
}

QString StorageError::describe() const
{
    QString name;
    switch (kind()) {
    case Kind::notFound: name = QStringLiteral("notFound"); break;
    case Kind::decodingFailed: name = QStringLiteral("decodingFailed"); break;
    case Kind::encodingFailed: name = QStringLiteral("encodingFailed"); break;
    case Kind::writeFailed: name = QStringLiteral("writeFailed"); break;
    case Kind::folderUnavailable: name = QStringLiteral("folderUnavailable"); break;
    }
    return detail().isEmpty() ? name : name + QStringLiteral(": ") + detail();
}

HybridStorage::HybridStorage(DiskConfig disk, MemoryConfig memory, Clock clock)
    : disk_(std::move(disk)), memory_(std::move(memory)), clock_(std::move(clock))
{
    // The name must be a single path component, which keeps the folder directly inside its parent.
    if (disk_.name.isEmpty() || disk_.name.contains(QLatin1Char('/')) || disk_.name == QLatin1String(".") ||
        disk_.name == QLatin1String("..")) {
        throw StorageError(StorageError::Kind::folderUnavailable, QStringLiteral("unusable storage name \"%1\"").arg(disk_.name));
    }
    const QString parent = disk_.directory.value_or(AppPaths::cachesFolder());
    folder_ = QDir(parent).filePath(disk_.name);
    if (!QDir().mkpath(folder_)) throw StorageError(StorageError::Kind::folderUnavailable, folder_);
    memoryEntries_.setMaxCost(memoryCapacity(memory_));
}

// Hashing gives a key of any length, with any characters, a valid file name of fixed length.
QString HybridStorage::fileName(const QString& key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool HybridStorage::isExpired(const std::optional<Timestamp>& deadline) const
{
    // The deadline itself already counts as expired: ten seconds set at 100 hold until just before
    // 110.
    return deadline && *deadline <= clock_();
}

std::optional<HybridStorage::DiskEntry> HybridStorage::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    qint64 deadline = 0;
    QByteArray key;
    DiskEntry entry;
    in >> magic >> deadline >> key >> entry.data;
    // A file cut short fails the status check and a foreign one the magic; both read as no entry.
    if (in.status() != QDataStream::Ok || magic != kFileMagic) return std::nullopt;
    entry.key = QString::fromUtf8(key);
    if (deadline != kNeverDeadline) entry.deadline = Timestamp::fromMicroseconds(deadline);
    return entry;
}

QByteArray HybridStorage::data(const QString& key)
{
    std::lock_guard lock(mutex_);
    if (const MemoryEntry* cached = memoryEntries_.object(key)) {
        if (!isExpired(cached->deadline)) return cached->data;
        // Only the memory copy has run out; the file may have a later deadline, so the search goes
        // on.
        memoryEntries_.remove(key);
    }
    const QString path = QDir(folder_).filePath(fileName(key));
    const auto entry = readFile(path);
    // A different key under the same name is a hash collision: not ours to remove.
    if (!entry || entry->key != key) throw StorageError(StorageError::Kind::notFound);
    if (isExpired(entry->deadline)) {
        QFile::remove(path);
        throw StorageError(StorageError::Kind::notFound);
    }
    // The copy in memory takes the file's deadline, not memory_.expiry.
    memoryEntries_.insert(key, new MemoryEntry{entry->data, entry->deadline}, 1);
    return entry->data;
}

void HybridStorage::setData(const QString& key, const QByteArray& data, std::optional<Expiry> expiry)
{
    std::lock_guard lock(mutex_);
    // One reading of the clock serves both deadlines; an expiry passed in replaces both configured
    // ones.
    const Timestamp now = clock_();
    const auto diskDeadline = expiry.value_or(disk_.expiry).deadline(now);
    const auto memoryDeadline = expiry.value_or(memory_.expiry).deadline(now);

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << kFileMagic << (diskDeadline ? diskDeadline->microsecondsSince1970() : kNeverDeadline) << key.toUtf8()
            << data;
        if (out.status() != QDataStream::Ok) throw StorageError(StorageError::Kind::encodingFailed);
    }
    const QString name = fileName(key);
    const QString path = QDir(folder_).filePath(name);
    // Written before memory changes, so after a failure data() does not return a value that never
    // reached the disk.
    if (const auto problem = writeFileAtomically(path, bytes))
        throw StorageError(StorageError::Kind::writeFailed, path + QStringLiteral(": ") + *problem);

    memoryEntries_.insert(key, new MemoryEntry{data, memoryDeadline}, 1);
    if (disk_.maxSize > 0) trimToSizeLocked(name);
}

// Removes files only: a pruned entry still in memory can be served from there.
void HybridStorage::trimToSizeLocked(const QString& keepFileName)
{
    std::vector<PrunableFile> files;
    QString writtenPath;
    qint64 total = 0;
    for (QDirIterator it(folder_, QDir::Files | QDir::Hidden); it.hasNext();) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!isEntryFileName(info.fileName())) continue;
        if (info.fileName() == keepFileName) writtenPath = info.filePath();
        files.push_back({info.filePath(), info.size(), info.lastModified()});
        total += info.size();
    }
    if (total <= disk_.maxSize) return;

    const auto removeFile = [&total](const PrunableFile& file) {
        // A file that could not be removed still takes space and stays in the total.
        if (QFile::remove(file.path)) total -= file.size;
    };
    // Expired entries first, then the oldest; the entry just written last.
    // Going down to half the limit keeps a full cache from being swept on every write.
    const qint64 target = disk_.maxSize / 2;
    std::vector<PrunableFile> live;
    std::optional<PrunableFile> written;
    for (PrunableFile& file : files) {
        // Costly, as the file is read whole, but reached only when the total is above the limit.
        const auto entry = readFile(file.path);
        if (!entry || isExpired(entry->deadline))
            removeFile(file);
        else if (!writtenPath.isEmpty() && file.path == writtenPath)
            written = std::move(file);
        else
            live.push_back(std::move(file));
    }
    total = removeOldestFirst(std::move(live), total, target).remaining;
    // With a limit of 100 the target is 50. A new entry of 60 stays once the others are gone,
    // though it exceeds the target; one of 130 goes, as no other removal could bring the total
    // under the limit.
    if (written && total > disk_.maxSize) removeFile(*written);
}

void HybridStorage::remove(const QString& key)
{
    std::lock_guard lock(mutex_);
    memoryEntries_.remove(key);
    const QString path = QDir(folder_).filePath(fileName(key));
    const auto entry = readFile(path);
    if (entry && entry->key == key) QFile::remove(path);
}

void HybridStorage::removeAll()
{
    std::lock_guard lock(mutex_);
    memoryEntries_.clear();
    for (QDirIterator it(folder_, QDir::Files | QDir::Hidden); it.hasNext();) {
        it.next();
        if (isEntryFileName(it.fileName())) QFile::remove(it.filePath());
    }
}

void HybridStorage::removeExpired()
{
    std::lock_guard lock(mutex_);
    // A copy of the keys, because removing changes the cache being walked.
    const QList<QString> keys = memoryEntries_.keys();
    for (const QString& key : keys) {
        if (isExpired(memoryEntries_.object(key)->deadline)) memoryEntries_.remove(key);
    }
    for (QDirIterator it(folder_, QDir::Files | QDir::Hidden); it.hasNext();) {
        it.next();
        if (!isEntryFileName(it.fileName())) continue;
        const auto entry = readFile(it.filePath());
        // Unreadable files go as well, unlike in data() and remove(), which leave them.
        if (!entry || isExpired(entry->deadline)) QFile::remove(it.filePath());
    }
}

void HybridStorage::setMaxSize(qint64 bytes)
{
    std::lock_guard lock(mutex_);
    // A negative size becomes zero, which means no limit and no trimming.
    disk_.maxSize = qMax<qint64>(0, bytes);
    if (disk_.maxSize > 0) trimToSizeLocked(QString());
}

qint64 HybridStorage::maxSize() const
{
    std::lock_guard lock(mutex_);
    return disk_.maxSize;
}

// Expired entries not yet swept count too, and sizes include the stored key and deadline.
qint64 HybridStorage::totalSize() const
{
    qint64 total = 0;
    for (QDirIterator it(folder_, QDir::Files | QDir::Hidden); it.hasNext();) {
        it.next();
        if (isEntryFileName(it.fileName())) total += it.fileInfo().size();
    }
    return total;
}

}  // namespace Platform::ObjectCache
