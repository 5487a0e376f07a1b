/*
 * Makes signing keys and release archives with the openssl and tar programs, both run through
 * runProgram. That function only reports how a run went; its callers judge the exit code. When a
 * tool fails they mark the running test as failed and return an empty result, but qFail does not
 * leave the test function, so the test still has to check what it got.
 */
#include "tests/support/ReleaseFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace ZarnTest {

ProgramRun runProgram(const QString& program, const QStringList& arguments, const QMap<QString, QString>& environment)
{
    QProcess process;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it) variables.insert(it.key(), it.value());
    process.setProcessEnvironment(variables);
    process.start(program, arguments);
    // Packing a build's release (three times the size in a sanitizer build)
    // takes minutes on a loaded machine.
    constexpr int kPatienceMs = 300'000;
    // This is also false when the program could not be started, so a missing tool ends up here
    // too.
    if (!process.waitForFinished(kPatienceMs)) {
        process.kill();
        // Waits for the killed process to go, as a QProcess should not be destroyed while its
        // program runs.
        process.waitForFinished();
        return {.errors = "did not finish: " + program.toUtf8()};
    }
    // After a crash the exit code means nothing, so -1 stands for it, as it does for a run that
    // did not finish.
    return {.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            .output = process.readAllStandardOutput(),
            .errors = process.readAllStandardError()};
}

ReleaseKeyPair makeReleaseKeyPair(const QString& folder, const QString& name)
{
    const QString file = QDir(folder).filePath(name + QStringLiteral(".pem"));
    const ProgramRun made = runProgram(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                                                   QStringLiteral("ed25519"), QStringLiteral("-out"), file});
    const ProgramRun der = runProgram(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), file,
                                                                  QStringLiteral("-pubout"), QStringLiteral("-outform"),
                                                                  QStringLiteral("DER")});
    // An Ed25519 public key in DER is a 12-byte prefix and the 32 raw bytes, 44 in all; the last
    // 32 are the key.
    if (made.exitCode != 0 || der.exitCode != 0 || der.output.size() != 44) {
        QTest::qFail(("openssl made no Ed25519 key pair: " + made.errors + der.errors).constData(), __FILE__, __LINE__);
        return {};
    }
    return {file, QString::fromLatin1(der.output.right(32).toBase64())};
}

QString makeReleaseArchive(const QString& folder, const QString& version, const QMap<QString, QByteArray>& files)
{
    const QString top = QStringLiteral("zarn-%1-linux-x86_64").arg(version);
    // Each version has its own tree, such as tree-1.2/zarn-1.2-linux-x86_64/bin/zarn, so releases
    // made in one folder do not mix.
    const QDir tree(QDir(folder).filePath(QStringLiteral("tree-") + version));
    QMap<QString, QByteArray> withManifest = files;
    // Replaces a manifest given in `files`. This one names the version but lists no files.
    withManifest.insert(QStringLiteral("share/zarn/installation"), "zarn-installation 1\nversion " + version.toUtf8() + '\n');
    for (auto it = withManifest.begin(); it != withManifest.end(); ++it) {
        const QString path = tree.filePath(top + QLatin1Char('/') + it.key());
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size()) return {};
    }
    const QString archive = QDir(folder).filePath(top + QStringLiteral(".tar.xz"));
    // With -C the names in the archive start at the top folder instead of at the path of `folder`.
    const ProgramRun packed = runProgram(QStringLiteral("tar"), {QStringLiteral("-C"), tree.path(), QStringLiteral("-cJf"), archive, top});
    if (packed.exitCode != 0) {
        QTest::qFail(("tar made no archive: " + packed.errors).constData(), __FILE__, __LINE__);
        return {};
    }
    return archive;
}

}  // namespace ZarnTest
