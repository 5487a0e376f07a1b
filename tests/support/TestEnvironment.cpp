#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

namespace ZarnTest {

TestEnvironment::TestEnvironment() : dir_(std::make_unique<QTemporaryDir>())
{
    qputenv("HOME", root().toUtf8());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    qputenv("XDG_CACHE_HOME", cacheHome().toUtf8());
}

QProcessEnvironment TestEnvironment::processEnvironment() const
{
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
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

}  // namespace ZarnTest
