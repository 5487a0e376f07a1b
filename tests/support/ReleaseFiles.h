#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace ZarnTest {

// A release key pair made by the openssl program, as a publisher makes it.
struct ReleaseKeyPair {
    QString privateKeyFile;   // PEM
    QString publicKeyBase64;  // the raw 32 bytes, as ZARN_UPDATE_PUBLIC_KEY takes them
};
// Fails the running test (and returns an empty pair) when openssl does.
ReleaseKeyPair makeReleaseKeyPair(const QString& folder, const QString& name = QStringLiteral("release-key"));

// folder/zarn-<version>-linux-x86_64.tar.xz made by tar, holding `files`
// (relative path: content) and a manifest naming `version` under
// zarn-<version>-linux-x86_64/. Returns its path.
QString makeReleaseArchive(const QString& folder, const QString& version, const QMap<QString, QByteArray>& files);

// Runs `program`, waiting up to two minutes, with `environment` added to this
// process's; its standard output, and its standard error after a failure.
struct ProgramRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};
ProgramRun runProgram(const QString& program, const QStringList& arguments, const QMap<QString, QString>& environment = {});

}  // namespace ZarnTest
