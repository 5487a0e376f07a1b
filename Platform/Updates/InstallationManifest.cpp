#include "InstallationManifest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace Platform::InstallationManifest {

namespace {
constexpr char kFirstLine[] = "zarn-installation 1";
// The second line. Older builds read it as the name of a file that is not
// there, which changes nothing for them.
constexpr char kVersionPrefix[] = "version ";
// A manifest lists a few hundred files at most.
constexpr qint64 kMaximumBytes = 1024 * 1024;
}  // namespace

std::optional<Contents> read(const QString& root)
{
    QFile file(root + u'/' + QLatin1String(kPath));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumBytes) return std::nullopt;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.isEmpty() || lines.front() != kFirstLine) return std::nullopt;
    Contents contents{.files = {QLatin1String(kPath)}, .version = {}};
    qsizetype first = 1;
    if (lines.size() > 1 && lines[1].startsWith(kVersionPrefix)) {
        contents.version = QString::fromUtf8(lines[1].mid(qsizetype(sizeof kVersionPrefix) - 1));
        first = 2;
    }
    for (qsizetype i = first; i < lines.size(); ++i) {
        if (!lines[i].isEmpty()) contents.files.insert(QString::fromUtf8(lines[i]));
    }
    return contents;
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
