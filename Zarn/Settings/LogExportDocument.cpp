/*
 * Reads and writes the exported report as raw bytes, turning file problems into exceptions that
 * carry the operation, the path and a reason.
 */
#include "LogExportDocument.h"

#include "Platform/AtomicFile.h"
#include "Platform/FileSystemError.h"

#include <QFile>
#include <QFileInfo>

namespace Zarn {

LogExportDocument LogExportDocument::read(const QString& path)
{
    const QString operation = QStringLiteral("read");
    const QFileInfo info(path);
    // isFile() follows links, so a link to a regular file would pass without the separate test.
    if (info.isSymLink() || !info.isFile())
        throw Platform::FileSystemError(operation, path, QStringLiteral("not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw Platform::FileSystemError(operation, path, file.errorString());
    LogExportDocument document{file.readAll()};
    // readAll() returns whatever it got, so a read that broke off shows only in error().
    if (file.error() != QFileDevice::NoError) throw Platform::FileSystemError(operation, path, file.errorString());
    return document;
}

void LogExportDocument::write(const QString& path) const
{
    if (const auto problem = Platform::writeFileAtomically(path, data))
        throw Platform::FileSystemError(QStringLiteral("write"), path, *problem);
}

}  // namespace Zarn
