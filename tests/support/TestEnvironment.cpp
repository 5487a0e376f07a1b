/*
 * Gives a test process a private home and offers small helpers for reading files and picking a
 * dead address. The constructor creates the temporary folder and exports its paths to this
 * process, while processEnvironment() writes the same four variables into a copy for a child, so
 * both see the same tree. zarnLog() looks under that tree and reads through readTextFile(). The
 * free functions share no state.
 */
#include "TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpServer>

namespace ZarnTest {

TestEnvironment::TestEnvironment() : dir_(std::make_unique<QTemporaryDir>())
{
    // qputenv changes the whole process, so code that read these variables earlier keeps the old
    // paths. The subfolders are named here, not created.
    qputenv("HOME", root().toUtf8());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    qputenv("XDG_CACHE_HOME", cacheHome().toUtf8());
}

QProcessEnvironment TestEnvironment::processEnvironment() const
{
    // Starts from the inherited variables so that PATH and the like reach the child; insert()
    // replaces an inherited HOME.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome());
    return environment;
}

QString TestEnvironment::zarnLog() const
{
    const QString folder = dataHome() + QStringLiteral("/zarn/logs");
    // Sorted by name, so the last entry is the newest as long as the names sort by time.
    const QStringList files = QDir(folder).entryList({QStringLiteral("zarn-*.log")}, QDir::Files, QDir::Name);
    return files.isEmpty() ? QString() : readTextFile(folder + QLatin1Char('/') + files.back());
}

QString readTextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

QString closedLoopbackOrigin()
{
    QTcpServer probe;
    // Without a port argument the system picks a free one; it must be read before close(), after
    // which serverPort() is 0.
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

QStringList filesContaining(const QString& folder, const QList<QByteArray>& needles)
{
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray content = file.readAll();
        // A file that holds two needles gives two entries. An empty needle would match any
        // content, so it is skipped.
        for (const QByteArray& needle : needles)
            if (!needle.isEmpty() && content.contains(needle)) found << path + QStringLiteral(": ") + QString::fromUtf8(needle);
    }
    return found;
}

int fileCount(const QString& folder)
{
    int count = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        ++count;
    }
    return count;
}

}  // namespace ZarnTest
