#include "TemporaryInstallation.h"

#include "ReleaseArchive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>

namespace ZarnTest {

TemporaryInstallation::TemporaryInstallation(const QByteArray& version, const QByteArray& program)
{
    valid_ = dir_.isValid() && writeInstallation(root(), version, program);
}

std::variant<Platform::UpdateInstallation, Platform::UpdateInstallRefusal> TemporaryInstallation::locate() const
{
    return Platform::UpdateInstallation::containing(program());
}

QStringList TemporaryInstallation::tree() const { return folderTree(home()); }

QStringList folderTree(const QString& folder)
{
    QStringList tree;
    const QDir base(folder);
    QDirIterator entries(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        struct stat status;
        ::lstat(QFile::encodeName(path).constData(), &status);
        QByteArray content;
        if (S_ISREG(status.st_mode)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                content = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        }
        tree.append(QStringLiteral("%1 %2 %3")
                        .arg(base.relativeFilePath(path))
                        .arg(status.st_mode, 0, 8)
                        .arg(QString::fromLatin1(content)));
    }
    tree.sort();
    return tree;
}

}  // namespace ZarnTest
