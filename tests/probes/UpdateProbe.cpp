// The program of an installation the update tests switch: copied to
// <root>/bin/zarn, it is the running version, the finisher (from the previous
// version's copy) and the new version the finisher starts.
//
//   zarn-update-probe install <archive> <version> <patience ms>
//       stage the archive of <version> beside this program's installation,
//       switch and start the finisher; prints the error and exits 1 when it
//       cannot
//   zarn-update-probe
//       a launch (after the way back from an abandoned switch): appends "<version> previous=<0|1>" to the file named by
//       ZARN_UPDATE_PROBE_RECORD (the version of its installation; whether
//       "<root>.previous" is there), then reports that it has started
#include "Platform/Updates/UpdateFileVerification.h"
#include "Platform/Updates/AbandonedUpdateSwitch.h"
#include "Platform/Updates/UpdateInstallation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

QString installationRoot()
{
    return QFileInfo(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath()).absolutePath();
}

// What share/zarn/version of this program's installation holds.
QByteArray installedVersion()
{
    QFile versionFile(installationRoot() + QStringLiteral("/share/zarn/version"));
    return versionFile.open(QIODevice::ReadOnly) ? versionFile.readAll().trimmed() : "?";
}

int install(const QString& archivePath, const QString& versionText, int patienceMs)
{
    auto located = Platform::UpdateInstallation::current();
    if (const auto* refusal = std::get_if<Platform::UpdateInstallRefusal>(&located)) {
        std::fprintf(stderr, "refused: %s\n", qPrintable(refusal->detail));
        return 1;
    }
    const auto archive = Platform::MappedUpdateArchive::open(archivePath);
    const auto version = Platform::UpdateVersion::parse(versionText);
    const auto running = Platform::UpdateVersion::parse(QString::fromUtf8(installedVersion()));
    if (!archive || !version || !running) {
        std::fprintf(stderr, "cannot read %s, or a version\n", qPrintable(archivePath));
        return 1;
    }
    try {
        Platform::StagedUpdate staged =
            std::get<Platform::UpdateInstallation>(located).stage(archive->bytes(), *version, *running, {});
        staged.setStartPatience(std::chrono::milliseconds(patienceMs));
        staged.switchAndRelaunch();
    } catch (const Platform::UpdateInstallError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.describe()));
        return 1;
    }
    return 0;
}

void recordLaunch()
{
    const QByteArray version = installedVersion();
    const bool previousThere = QFileInfo::exists(installationRoot() + QStringLiteral(".previous"));
    QFile record(qEnvironmentVariable("ZARN_UPDATE_PROBE_RECORD"));
    if (record.open(QIODevice::WriteOnly | QIODevice::Append))
        record.write(version + " previous=" + (previousThere ? "1" : "0") + '\n');
}

}  // namespace

int main(int argc, char* argv[])
{
    if (const auto status = Platform::runUpdateFinisherIfAsked(argc, argv)) return *status;
    Platform::finishAbandonedUpdateSwitch(argv);
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 5 && arguments[1] == QStringLiteral("install"))
        return install(arguments[2], arguments[3], arguments[4].toInt());
    if (arguments.size() != 1) return 2;
    recordLaunch();
    Platform::reportUpdatedVersionStarted();
    return 0;
}
