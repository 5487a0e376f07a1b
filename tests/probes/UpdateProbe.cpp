// The program of an installation the update tests switch: copied to
// <root>/bin/zarn, it is the running version, the finisher (from the previous
// version's copy) and the new version the finisher starts.
//
//   zarn-update-probe install <archive> <patience ms>
//       stage the archive beside this program's installation, switch and
//       start the finisher; prints the error and exits 1 when it cannot
//   zarn-update-probe
//       a launch (after the way back from an abandoned switch): appends "<version> previous=<0|1>" to the file named by
//       ZARN_UPDATE_PROBE_RECORD (the version of its installation; whether
//       "<root>.previous" is there), then reports that it has started
#include "Platform/Updates/AbandonedUpdateSwitch.h"
#include "Platform/Updates/UpdateInstallation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

int install(const QString& archive, int patienceMs)
{
    auto located = Platform::UpdateInstallation::current();
    if (const auto* refusal = std::get_if<Platform::UpdateInstallRefusal>(&located)) {
        std::fprintf(stderr, "refused: %s\n", qPrintable(refusal->detail));
        return 1;
    }
    try {
        Platform::StagedUpdate staged = std::get<Platform::UpdateInstallation>(located).stage(archive, {});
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
    const QString root = QFileInfo(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath()).absolutePath();
    QFile versionFile(root + QStringLiteral("/share/zarn/version"));
    const QByteArray version = versionFile.open(QIODevice::ReadOnly) ? versionFile.readAll().trimmed() : "?";
    const bool previousThere = QFileInfo::exists(root + QStringLiteral(".previous"));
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
    if (arguments.size() == 4 && arguments[1] == QStringLiteral("install")) return install(arguments[2], arguments[3].toInt());
    if (arguments.size() != 1) return 2;
    recordLaunch();
    Platform::reportUpdatedVersionStarted();
    return 0;
}
