#include "InstallationManifest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace Platform::InstallationManifest {

namespace {
constexpr char kFirstLine[] = "zarn-installation 1";
// A manifest lists a few hundred files at most.
constexpr qint64 kMaximumBytes = 1024 * 1024;
}  // namespace

std::optional<QSet<QString>> read(const QString& root)
{
    QFile file(root + u'/' + QLatin1String(kPath));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumBytes) return std::nullopt;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.isEmpty() || lines.front() != kFirstLine) return std::nullopt;
    QSet<QString> files{QLatin1String(kPath)};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines[i].isEmpty()) files.insert(QString::fromUtf8(lines[i]));
    }
    return files;
}

QString firstForeignFile(const QString& root, const QSet<QString>& files)
{
    const QDir base(root);
    QDirIterator entries(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString relative = base.relativeFilePath(entries.next());
        if (!files.contains(relative)) return relative;
    }
    return {};
}

}  // namespace Platform::InstallationManifest
