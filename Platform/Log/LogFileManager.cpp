/*
 * Keeps the log folder's files in order by the time written in their names. Listing parses each
 * name and skips files of another shape, and both creation and pruning start from that
 * newest-first list, so foreign files are neither counted nor deleted. Nothing is cached: each
 * call reads the folder again.
 */
#include "LogFileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <ctime>

namespace Platform {

namespace {
const QString kPrefix = QStringLiteral("zarn-");
const QString kSuffix = QStringLiteral(".log");

// Zero-padded fields of fixed width make text order equal time order. creationDateFromFileName()
// reads them by position, so the two must change together.
QString fileNameFor(Timestamp time)
{
    const UtcComponents utc = time.utcComponents();
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d--%02d-%02d-%02d-%06d", utc.year, utc.month, utc.day, utc.hour,
                  utc.minute, utc.second, utc.microsecond);
    return kPrefix + QString::fromLatin1(buffer) + kSuffix;
}
}  // namespace

LogFileManager::LogFileManager(QString logsDirectory) : directory_(std::move(logsDirectory)) {}

// The logs are listed and their names read without regular expressions: the
// first log line comes early in the start, before anything else compiles one.
std::optional<Timestamp> LogFileManager::creationDateFromFileName(const QString& fileName)
{
    // zarn-YYYY-MM-DD--hh-mm-ss-uuuuuu.log: digits where the pattern has a 9.
    static const QString pattern = kPrefix + QStringLiteral("9999-99-99--99-99-99-999999") + kSuffix;
    if (fileName.size() != pattern.size()) return std::nullopt;
    for (qsizetype index = 0; index < pattern.size(); ++index) {
        const QChar expected = pattern.at(index);
        const QChar found = fileName.at(index);
        // A 9 in the pattern accepts ASCII digits only, and any other character must match
        // exactly, so the number parsing below cannot fail.
        if (expected == QLatin1Char('9') ? !(found >= QLatin1Char('0') && found <= QLatin1Char('9')) : found != expected)
            return std::nullopt;
    }
    // Offsets count from the end of the prefix. In "2024-05-01--08-15-02-123456" the double dash
    // takes 10 and 11, so the hour 08 is at 12 and the microseconds start at 21.
    const auto number = [&](qsizetype from, qsizetype length) { return QStringView(fileName).mid(from, length).toLongLong(); };
    const qsizetype start = kPrefix.size();
    std::tm parts{};
    parts.tm_year = int(number(start, 4)) - 1900;
    parts.tm_mon = int(number(start + 5, 2)) - 1;
    parts.tm_mday = int(number(start + 8, 2));
    parts.tm_hour = int(number(start + 12, 2));
    parts.tm_min = int(number(start + 15, 2));
    parts.tm_sec = int(number(start + 18, 2));
    // timegm() reads the parts as UTC, as fileNameFor() wrote them; mktime() would shift them by
    // the local time zone.
    const std::int64_t seconds = timegm(&parts);
    return Timestamp::fromMicroseconds(seconds * 1000000 + number(start + 21, 6));
}

QList<LogFileInfo> LogFileManager::sortedLogFileInfos() const
{
    QList<LogFileInfo> infos;
    const QDir dir(directory_);
    const auto entries = dir.entryInfoList(QDir::Files);
    for (const QFileInfo& entry : entries) {
        const auto created = creationDateFromFileName(entry.fileName());
        if (!created) continue;
        infos.push_back({entry.absoluteFilePath(), entry.fileName(), *created, entry.size()});
    }
    std::sort(infos.begin(), infos.end(), [](const LogFileInfo& a, const LogFileInfo& b) {
        return a.creationDate > b.creationDate;
    });
    return infos;
}

QStringList LogFileManager::sortedLogFilePaths() const
{
    QStringList paths;
    for (const auto& info : sortedLogFileInfos()) paths.push_back(info.filePath);
    return paths;
}

QString LogFileManager::createNewLogFile(Timestamp now) const
{
    const auto infos = sortedLogFileInfos();
    Timestamp first = now;
    // With a newest file at .500000 and a clock set back to .200000 of the same second, naming
    // starts at .500001, so the new file still sorts first.
    if (!infos.isEmpty() && infos.front().creationDate >= now) first = infos.front().creationDate.addingMicroseconds(1);
    // Two files created in the same microsecond get consecutive names.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString path = directory_ + QLatin1Char('/') + fileNameFor(first.addingMicroseconds(attempt));
        QFile file(path);
        if (file.exists()) continue;
        // NewOnly refuses a file that already exists, so no earlier log is truncated. Only a name
        // found taken leads to the next attempt; a failed open gives up with an empty path.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return path;
        return {};
    }
    return {};
}

void LogFileManager::deleteOldLogFiles(int maximumNumberOfFiles, const QString& keptPath) const
{
    // A limit of zero or less turns pruning off instead of deleting everything.
    if (maximumNumberOfFiles <= 0) return;
    const auto infos = sortedLogFileInfos();
    const bool keptExists =
        std::any_of(infos.begin(), infos.end(), [&](const LogFileInfo& info) { return info.filePath == keptPath; });
    // The kept file takes its place before the walk, wherever it sorts. With 12 files and a limit
    // of 10, it and the nine newest others stay and two go.
    int kept = keptExists ? 1 : 0;
    for (const LogFileInfo& info : infos) {
        if (info.filePath == keptPath) continue;
        if (kept < maximumNumberOfFiles)
            ++kept;
        else
            QFile::remove(info.filePath);
    }
}

}  // namespace Platform
