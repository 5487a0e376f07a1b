#pragma once

#include <QProcessEnvironment>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace ZarnTest {

// Points HOME and the XDG folders of this process at a fresh temporary folder,
// so that tests never touch the user's files. Restores nothing: each test
// executable is its own process.
class TestEnvironment {
public:
    TestEnvironment();

    QString root() const { return dir_->path(); }
    QString dataHome() const { return root() + QStringLiteral("/data"); }
    QString configHome() const { return root() + QStringLiteral("/config"); }
    QString cacheHome() const { return root() + QStringLiteral("/cache"); }

    // The same folders, for a child process.
    QProcessEnvironment processEnvironment() const;

    // The whole text of zarn's newest log file in these folders; empty until
    // one exists.
    QString zarnLog() const;

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

// Reads a whole text file; empty when it does not exist.
QString readTextFile(const QString& path);

// An origin on loopback ("http://127.0.0.1:PORT") where nothing listens.
QString closedLoopbackOrigin();
// The files under `folder` (at any depth) that hold any of `needles`, with the
// needle each holds: "path: needle".
QStringList filesContaining(const QString& folder, const QList<QByteArray>& needles);
// The number of files under `folder`, at any depth.
int fileCount(const QString& folder);

}  // namespace ZarnTest
