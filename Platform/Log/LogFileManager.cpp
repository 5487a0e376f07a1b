#include "LogFileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <ctime>

namespace Platform {

namespace {
const QString kPrefix = QStringLiteral("zarn-");
const QString kSuffix = QStringLiteral(".log");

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

std::optional<Timestamp> LogFileManager::creationDateFromFileName(const QString& fileName)
{
    static const QRegularExpression pattern(
        QStringLiteral("^zarn-(\\d{4})-(\\d{2})-(\\d{2})--(\\d{2})-(\\d{2})-(\\d{2})-(\\d{6})\\.log$"));
    const auto match = pattern.match(fileName);
    if (!match.hasMatch()) return std::nullopt;
    std::tm parts{};
    parts.tm_year = match.captured(1).toInt() - 1900;
    parts.tm_mon = match.captured(2).toInt() - 1;
    parts.tm_mday = match.captured(3).toInt();
    parts.tm_hour = match.captured(4).toInt();
    parts.tm_min = match.captured(5).toInt();
    parts.tm_sec = match.captured(6).toInt();
    const std::int64_t seconds = timegm(&parts);
    return Timestamp::fromMicroseconds(seconds * 1000000 + match.captured(7).toLongLong());
}

QList<LogFileInfo> LogFileManager::sortedLogFileInfos() const
{
    QList<LogFileInfo> infos;
    const QDir dir(directory_);
    const auto entries = dir.entryInfoList({kPrefix + QStringLiteral("*") + kSuffix}, QDir::Files);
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
    if (!infos.isEmpty() && infos.front().creationDate >= now) first = infos.front().creationDate.addingMicroseconds(1);
    // Two files created in the same microsecond get consecutive names.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString path = directory_ + QLatin1Char('/') + fileNameFor(first.addingMicroseconds(attempt));
        QFile file(path);
        if (file.exists()) continue;
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return path;
        return {};
    }
    return {};
}

void LogFileManager::deleteOldLogFiles(int maximumNumberOfFiles, const QString& keptPath) const
{
    if (maximumNumberOfFiles <= 0) return;
    const auto infos = sortedLogFileInfos();
    const bool keptExists =
        std::any_of(infos.begin(), infos.end(), [&](const LogFileInfo& info) { return info.filePath == keptPath; });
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
