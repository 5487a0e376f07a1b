// Installing an update: finding the installation, unpacking a release archive
// beside it (and refusing hostile ones and other versions), switching and relaunching with the
// finisher, and going back when the new version does not start. Archives are
// real tar archives written with libarchive; the installation's program is
// the update probe, a real process.
#include "tests/support/GuardedTestMain.h"
#include "tests/support/ReleaseArchive.h"
#include "tests/support/TemporaryInstallation.h"
#include "tests/support/TinyTmpfs.h"

#include "Platform/BuildSettings.h"
#include "Platform/Updates/InstallationManifest.h"
#include "Platform/Updates/UpdateFileVerification.h"
#include "Platform/Updates/FailedUpdateRecord.h"
#include "Platform/Updates/UpdateInstallation.h"
#include "Platform/Updates/UpdateSwitchMarker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <dlfcn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Platform;
using ZarnTest::ArchiveEntry;
using Type = ZarnTest::ArchiveEntry::Type;

Q_DECLARE_METATYPE(ZarnTest::ArchiveEntry)
Q_DECLARE_METATYPE(UpdateInstallRefusal::Reason)
Q_DECLARE_METATYPE(UpdateInstallError::Kind)

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList treeOf(const QString& folder) { return ZarnTest::folderTree(folder); }

QStringList stagingFoldersIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".*.staging-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

QByteArray script(const QByteArray& body) { return "#!/bin/sh\n" + body + '\n'; }

// Stands for the work folder in a table's paths.
const QByteArray kWorkFolder = "<work>";
bool hasEnded(const QByteArray& pidText) { return pidText.isEmpty() || ZarnTest::processHasEnded(pid_t(pidText.trimmed().toInt())); }

// Bytes no compressor shrinks, the same in every run.
QByteArray noise(qsizetype size)
{
    QList<quint32> words(size / 4 + 1);
    QRandomGenerator(7).fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.constData()), size);
}

// While set, the installation that a zarn starts for in the instant this
// process locks any file (as at a login while an update installs).
QString startingAtEachLock;
int startsAtLocks = 0;

}  // namespace

// Stands in for a start of zarn at the worst instant of a switch, which a
// real process can meet only by chance: each flock() here first lets such a
// start look for an abandoned switch.
extern "C" int flock(int fd, int operation)
{
    static const auto real = reinterpret_cast<int (*)(int, int)>(::dlsym(RTLD_NEXT, "flock"));
    thread_local bool starting = false;
    if (!startingAtEachLock.isEmpty() && !starting) {
        starting = true;
        ++startsAtLocks;
        HeldSwitchMarker::claimAbandoned(startingAtEachLock);
        starting = false;
    }
    return real(fd, operation);
}

class UpdateInstallationTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> work_;
    QByteArray probe_;

    QString path(const QString& name) const { return work_->filePath(name); }
    QString home() const { return path(QStringLiteral("home")); }
    QString root() const { return home() + QStringLiteral("/zarn"); }
    QString archive() const { return path(QStringLiteral("archives/zarn-2.0-linux-x86_64.tar.xz")); }

    UpdateInstallation located(const QString& installationRoot)
    {
        auto found = UpdateInstallation::containing(installationRoot + QStringLiteral("/bin/zarn"));
        if (const auto* refusal = std::get_if<UpdateInstallRefusal>(&found)) qFatal("refused: %s", qPrintable(refusal->detail));
        return std::get<UpdateInstallation>(found);
    }

    // Stages archive() as the release of `version` while `running` runs.
    StagedUpdate stageArchive(const UpdateInstallation& installation, const std::function<bool()>& cancelled = {},
                              QStringView version = u"2.0", QStringView running = u"1.0") const
    {
        const auto mapped = MappedUpdateArchive::open(archive());
        if (!mapped) qFatal("cannot map the archive");
        return installation.stage(mapped->bytes(), *UpdateVersion::parse(version), *UpdateVersion::parse(running),
                                  cancelled);
    }

    // Stages `entries` (written uncompressed or as xz) into the installation at
    // `installationRoot` as the release of `version`; the error it throws.
    std::optional<UpdateInstallError> stageFails(const QString& installationRoot, const QList<ArchiveEntry>& entries,
                                                 ZarnTest::ArchiveCompression compression = ZarnTest::ArchiveCompression::xz,
                                                 QStringView version = u"2.0", QStringView running = u"1.0")
    {
        if (!ZarnTest::writeArchive(archive(), entries, compression)) qFatal("cannot write the archive");
        try {
            stageArchive(located(installationRoot), {}, version, running).discard();
        } catch (const UpdateInstallError& error) {
            return error;
        }
        return std::nullopt;
    }

    QProcessEnvironment probeEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZARN_UPDATE_PROBE_RECORD"), path(QStringLiteral("record")));
        return environment;
    }

    // Runs the installation's program to install `archive()`; the finisher
    // it starts outlives it. `exitCode` 1: the switch fails.
    void runInstall(int patienceMs, const QProcessEnvironment& environment, int exitCode = 0)
    {
        QProcess install;
        install.setProcessEnvironment(environment);
        install.setProcessChannelMode(QProcess::ForwardedChannels);
        install.start(root() + QStringLiteral("/bin/zarn"),
                      {QStringLiteral("install"), archive(), QStringLiteral("2.0"), QString::number(patienceMs)});
        QVERIFY(install.waitForFinished(60'000));
        QCOMPARE(install.exitStatus(), QProcess::NormalExit);
        QCOMPARE(install.exitCode(), exitCode);
    }
    void runInstall(int patienceMs) { runInstall(patienceMs, probeEnvironment()); }

    // A start of the installation's program that no finisher made, as at the
    // next login; it ends at once.
    void startAsAtLogin()
    {
        QProcess start;
        start.setProcessEnvironment(probeEnvironment());
        start.setProcessChannelMode(QProcess::ForwardedChannels);
        start.start(root() + QStringLiteral("/bin/zarn"), {});
        QVERIFY(start.waitForFinished(30'000));
        QCOMPARE(start.exitCode(), 0);
    }

private slots:
    void initTestCase()
    {
        probe_ = readAll(QStringLiteral(ZARN_UPDATE_PROBE));
        QVERIFY(!probe_.isEmpty());
    }

    void init()
    {
        work_ = std::make_unique<QTemporaryDir>();
        QVERIFY(work_->isValid());
        QVERIFY(QDir().mkpath(path(QStringLiteral("archives"))));
        QVERIFY(ZarnTest::writeInstallation(root(), "1.0", script("exit 0")));
    }

    // A new version left hanging by a failed step is not left running.
    void cleanup()
    {
        const QByteArray pid = readAll(path(QStringLiteral("record.pid"))).trimmed();
        if (!pid.isEmpty()) ::kill(pid_t(pid.toInt()), SIGKILL);
    }

    void locatesTheInstallation_data()
    {
        QTest::addColumn<QString>("program");       // relative to the work folder
        QTest::addColumn<QStringList>("strangers");  // files of others, relative to the installation
        QTest::addColumn<int>("refusal");            // a Reason, or -1: found
        QTest::newRow("a good installation") << "home/zarn/bin/zarn" << QStringList() << -1;
        QTest::newRow("the build folder") << "build/Zarn/zarn" << QStringList() << int(UpdateInstallRefusal::Reason::notInstalled);
        QTest::newRow("a bin folder without the manifest")
            << "plain/bin/zarn" << QStringList() << int(UpdateInstallRefusal::Reason::notInstalled);
        QTest::newRow("a prefix shared with other programs")
            << "home/zarn/bin/zarn" << QStringList{QStringLiteral("bin/other-program")}
            << int(UpdateInstallRefusal::Reason::sharedFolder);
        QTest::newRow("a hidden file of another program")
            << "home/zarn/bin/zarn" << QStringList{QStringLiteral("share/other/.config")}
            << int(UpdateInstallRefusal::Reason::sharedFolder);
    }
    void locatesTheInstallation()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, strangers);
        QFETCH(int, refusal);
        for (const QString& folder : {QStringLiteral("build/Zarn"), QStringLiteral("plain/bin")}) {
            QVERIFY(QDir().mkpath(path(folder)));
            QFile::copy(root() + QStringLiteral("/bin/zarn"), path(folder) + QStringLiteral("/zarn"));
        }
        for (const QString& stranger : strangers) {
            QVERIFY(QDir().mkpath(QFileInfo(root() + u'/' + stranger).absolutePath()));
            QFile file(root() + u'/' + stranger);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        const auto found = UpdateInstallation::containing(path(program));
        if (refusal < 0) {
            QVERIFY(std::holds_alternative<UpdateInstallation>(found));
            QCOMPARE(std::get<UpdateInstallation>(found).root(), QFileInfo(root()).canonicalFilePath());
            return;
        }
        QVERIFY(std::holds_alternative<UpdateInstallRefusal>(found));
        const auto& refused = std::get<UpdateInstallRefusal>(found);
        QCOMPARE(int(refused.reason), refusal);
        QVERIFY(!refused.detail.isEmpty());
        for (const QString& stranger : strangers) QVERIFY2(refused.detail.contains(stranger), qPrintable(refused.detail));
    }

    // What the build's install rules install is an installation of its own.
    void recognisesWhatCMakeInstalls()
    {
        QProcess install;
        install.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString prefix = path(QStringLiteral("installed/zarn"));
        install.start(QStringLiteral("cmake"),
                      {QStringLiteral("--install"), QStringLiteral(ZARN_BUILD_DIR), QStringLiteral("--prefix"), prefix});
        QVERIFY(install.waitForFinished(120'000));
        QCOMPARE(install.exitCode(), 0);
        const auto found = UpdateInstallation::containing(prefix + QStringLiteral("/bin/zarn"));
        const auto* refusal = std::get_if<UpdateInstallRefusal>(&found);
        QVERIFY2(!refusal, refusal ? qPrintable(refusal->detail) : "");
        QCOMPARE(std::get<UpdateInstallation>(found).root(), QFileInfo(prefix).canonicalFilePath());
        // The version a release archive of this build is installed as.
        QCOMPARE(InstallationManifest::read(prefix)->version, BuildSettings::shortVersion());
    }

    // The switch renames the installation and writes beside it: both the
    // installation and the folder it is in must be writable. Without root, a
    // folder without write permission; as root (who writes any folder), a
    // read-only file system, with a writable one mounted on the installation
    // when only its folder is read-only.
    void refusesAnUnwritableInstallation_data()
    {
        QTest::addColumn<bool>("onlyItsFolder");
        QTest::newRow("the installation") << false;
        QTest::newRow("only the folder it is in") << true;
    }
    void refusesAnUnwritableInstallation()
    {
        QFETCH(bool, onlyItsFolder);
        const auto refusedAsNotWritable = [](const QString& installed) {
            const auto found = UpdateInstallation::containing(installed + QStringLiteral("/bin/zarn"));
            const auto* refusal = std::get_if<UpdateInstallRefusal>(&found);
            return refusal && refusal->reason == UpdateInstallRefusal::Reason::notWritable;
        };
        if (::geteuid() != 0) {
            const QString locked = onlyItsFolder ? home() : root();
            QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
            const bool refused = refusedAsNotWritable(root());
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QVERIFY(refused);
            return;
        }
        ZarnTest::TinyTmpfs disk(1024 * 1024);
        if (!disk.isMounted()) QSKIP(qPrintable(QStringLiteral("needs a read-only file system: ") + disk.failure()));
        const QString installed = disk.path() + QStringLiteral("/zarn");
        QVERIFY(ZarnTest::writeInstallation(installed, "1.0", script("exit 0")));
        if (onlyItsFolder) {
            QVERIFY(::mount(QFile::encodeName(root()).constData(), QFile::encodeName(installed).constData(), nullptr,
                            MS_BIND, nullptr) == 0);
        }
        QVERIFY(disk.setReadOnly(true));
        const bool refused = refusedAsNotWritable(installed);
        const bool installationWritable = ::access(QFile::encodeName(installed).constData(), W_OK) == 0;
        QVERIFY(disk.setReadOnly(false));
        if (onlyItsFolder) QVERIFY(::umount2(QFile::encodeName(installed).constData(), MNT_DETACH) == 0);
        QCOMPARE(installationWritable, onlyItsFolder);
        QVERIFY(refused);
    }

    void stagesARelease()
    {
        const QByteArray top = ZarnTest::releaseTopFolder("2.0") + '/';
        const QList<ArchiveEntry> extra{
            ArchiveEntry::file("lib/libzarn.so.2", "library"),
            ArchiveEntry::link(Type::symbolicLink, "lib/libzarn.so", "libzarn.so.2"),
            ArchiveEntry::link(Type::symbolicLink, "bin/share", "../share/zarn"),
            ArchiveEntry::link(Type::hardLink, "lib/libzarn-copy.so", "lib/libzarn.so.2"),
            // A folder's entry after its files, as some archivers write it.
            ArchiveEntry::folder("lib"),
        };
        QVERIFY(ZarnTest::writeArchive(archive(), ZarnTest::releaseEntries("2.0", script("exit 0"), extra),
                                       ZarnTest::ArchiveCompression::xz));
        const QStringList before = treeOf(root());
        // One left by an update that was killed while it unpacked.
        QVERIFY(QDir().mkpath(home() + QStringLiteral("/.zarn.staging-Ab12Cd/bin")));
        StagedUpdate staged = stageArchive(located(root()));
        QCOMPARE(stagingFoldersIn(home()), QStringList{QFileInfo(staged.folder()).fileName()});

        QCOMPARE(QFileInfo(staged.folder()).absolutePath(), QFileInfo(root()).canonicalPath());
        QCOMPARE(readAll(staged.folder() + QStringLiteral("/share/zarn/version")), QByteArray("2.0"));
        QVERIFY(QFileInfo(staged.folder() + QStringLiteral("/bin/zarn")).isExecutable());
        QCOMPARE(QFileInfo(staged.folder() + QStringLiteral("/lib/libzarn.so")).symLinkTarget(),
                 staged.folder() + QStringLiteral("/lib/libzarn.so.2"));
        QCOMPARE(readAll(staged.folder() + QStringLiteral("/lib/libzarn-copy.so")), QByteArray("library"));
        QCOMPARE(QFileInfo(staged.folder()).permissions(), QFileInfo(root()).permissions());
        QCOMPARE(treeOf(root()), before);

        staged.discard();
        QVERIFY(stagingFoldersIn(home()).isEmpty());
        QCOMPARE(treeOf(root()), before);
    }

    void refusesHostileArchives_data()
    {
        QTest::addColumn<QList<ArchiveEntry>>("entries");
        QTest::addColumn<QString>("outside");  // must not appear, relative to the work folder
        const QByteArray top = ZarnTest::releaseTopFolder("2.0") + '/';
        const auto release = [](QList<ArchiveEntry> extra) {
            QList<ArchiveEntry> entries = ZarnTest::releaseEntries("2.0", script("exit 0"));
            for (const ArchiveEntry& entry : extra) entries.append(entry);
            return entries;
        };
        // The work folder is made for each row: the rows name it by a stand-in.
        const QByteArray absolute = kWorkFolder + "/escaped-absolute";
        const QByteArray secret = kWorkFolder + "/secret";
        QTest::newRow("../ at the start") << release({ArchiveEntry::file("../escaped", "x")}) << "home/escaped";
        QTest::newRow("../ inside the top folder")
            << release({ArchiveEntry::file(top + "../../escaped", "x")}) << "escaped";
        QTest::newRow("an absolute path") << release({ArchiveEntry::file(absolute, "x")}) << "escaped-absolute";
        QTest::newRow("a symbolic link out")
            << release({ArchiveEntry::link(Type::symbolicLink, top + "bin/out", "../../.."),
                        ArchiveEntry::file(top + "bin/out/escaped", "x")})
            << "escaped";
        QTest::newRow("an absolute symbolic link")
            << release({ArchiveEntry::link(Type::symbolicLink, top + "etc", "/etc")}) << "";
        QTest::newRow("a dangling symbolic link one folder out")
            << release({ArchiveEntry::link(Type::symbolicLink, top + "bin/out", "../../escaped")}) << "";
        QTest::newRow("a symbolic link out through another")
            << release({ArchiveEntry::folder(top + "d"), ArchiveEntry::folder(top + "d/e"),
                        ArchiveEntry::link(Type::symbolicLink, top + "d/l", ".."),
                        ArchiveEntry::link(Type::symbolicLink, top + "d/e/m", "../l/..")})
            << "";
        QTest::newRow("a file below a symbolic link")
            << release({ArchiveEntry::link(Type::symbolicLink, top + "l", "share"), ArchiveEntry::file(top + "l/x", "x")})
            << "";
        QTest::newRow("a hard link out (absolute)")
            << release({ArchiveEntry::link(Type::hardLink, top + "bin/secret", secret)}) << "";
        QTest::newRow("a hard link out (..)")
            << release({ArchiveEntry::link(Type::hardLink, top + "bin/secret", top + "../../secret")}) << "";
        QTest::newRow("a hard link to another top folder")
            << release({ArchiveEntry::link(Type::hardLink, top + "bin/secret", "other/secret")}) << "";
        QTest::newRow("a device node") << release({{top + "bin/null", Type::characterDevice, {}, 0666}}) << "";
        QTest::newRow("a FIFO") << release({{top + "bin/fifo", Type::fifo, {}, 0644}}) << "";
        QTest::newRow("a set-user-id program") << release({ArchiveEntry::file(top + "bin/helper", "x", 04755)}) << "";
        QTest::newRow("a set-group-id program") << release({ArchiveEntry::file(top + "bin/helper", "x", 02755)}) << "";
        QTest::newRow("a path twice")
            << release({ArchiveEntry::file(top + "bin/zarn", script("echo second"), 0755)}) << "";
        QTest::newRow("a folder twice") << release({ArchiveEntry::folder(top + "bin/")}) << "";
        QTest::newRow("two top folders") << release({ArchiveEntry::file("other/x", "x")}) << "";
        QTest::newRow("a file beside the top folder") << release({ArchiveEntry::file("README", "x")}) << "";
        QTest::newRow("a file as the top") << QList<ArchiveEntry>{ArchiveEntry::file(ZarnTest::releaseTopFolder("2.0"), "x")} << "";
    }
    void refusesHostileArchives()
    {
        QFETCH(QList<ArchiveEntry>, entries);
        QFETCH(QString, outside);
        const QByteArray work = QFile::encodeName(work_->path());
        for (ArchiveEntry& entry : entries) {
            entry.path.replace(kWorkFolder, work);
            entry.content.replace(kWorkFolder, work);
        }
        {
            QFile secret(path(QStringLiteral("secret")));
            QVERIFY(secret.open(QIODevice::WriteOnly));
            secret.write("secret");
        }
        const QStringList installation = treeOf(root());
        const QStringList homeEntries = QDir(home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        const auto error = stageFails(root(), entries);
        QVERIFY(error);
        QVERIFY2(error->kind() == UpdateInstallError::Kind::unsafeEntry, qPrintable(error->detail()));
        QVERIFY(stagingFoldersIn(home()).isEmpty());
        QCOMPARE(QDir(home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), homeEntries);
        QCOMPARE(treeOf(root()), installation);
        if (!outside.isEmpty()) QVERIFY(!QFileInfo::exists(path(outside)));
        struct stat secretStatus;
        QCOMPARE(::stat(QFile::encodeName(path(QStringLiteral("secret"))).constData(), &secretStatus), 0);
        QCOMPARE(secretStatus.st_nlink, nlink_t(1));
    }

    void refusesAnIncompleteRelease_data()
    {
        QTest::addColumn<QList<ArchiveEntry>>("entries");
        QList<ArchiveEntry> notExecutable = ZarnTest::releaseEntries("2.0", script("exit 0"));
        QList<ArchiveEntry> withoutProgram;
        QList<ArchiveEntry> withoutManifest;
        for (ArchiveEntry& entry : notExecutable) {
            if (entry.path.endsWith("/bin/zarn")) entry.mode = 0644;
            else withoutProgram.append(entry);
            if (!entry.path.endsWith("/share/zarn/installation")) withoutManifest.append(entry);
        }
        QTest::newRow("no bin/zarn") << withoutProgram;
        QTest::newRow("bin/zarn not executable") << notExecutable;
        QTest::newRow("no manifest") << withoutManifest;
        QTest::newRow("an empty archive") << QList<ArchiveEntry>();
    }
    void refusesAnIncompleteRelease()
    {
        QFETCH(QList<ArchiveEntry>, entries);
        const QStringList installation = treeOf(root());
        const auto error = stageFails(root(), entries);
        QVERIFY(error);
        QVERIFY2(error->kind() == UpdateInstallError::Kind::unreadableArchive, qPrintable(error->detail()));
        QVERIFY(stagingFoldersIn(home()).isEmpty());
        QCOMPARE(treeOf(root()), installation);
    }

    // The version that decides "newer" is the feed's text; the archive's own
    // (its top folder, its manifest) is what its signature covers.
    void refusesAnotherVersion_data()
    {
        QTest::addColumn<QList<ArchiveEntry>>("entries");
        QTest::addColumn<QString>("version");  // the feed's item's
        QTest::addColumn<QString>("running");
        const auto release = [](const QByteArray& version) { return ZarnTest::releaseEntries(version, script("exit 0")); };
        const auto withManifestLine = [](QList<ArchiveEntry> entries, const QByteArray& line) {
            for (ArchiveEntry& entry : entries)
                if (entry.path.endsWith("/share/zarn/installation")) entry.content.replace("version 2.0\n", line);
            return entries;
        };
        QList<ArchiveEntry> otherTop = release("2.0");
        for (ArchiveEntry& entry : otherTop) entry.path.replace("zarn-2.0-", "zarn-1.9-");
        QTest::newRow("an older release relabelled") << release("0.9") << "9.9.9" << "1.0";
        QTest::newRow("the running release relabelled") << release("1.0") << "9.9.9" << "1.0";
        QTest::newRow("the manifest names another version")
            << withManifestLine(release("2.0"), "version 1.0\n") << "2.0" << "1.0";
        QTest::newRow("a manifest without a version") << withManifestLine(release("2.0"), "") << "2.0" << "1.0";
        QTest::newRow("the top folder names another version") << otherTop << "2.0" << "1.0";
        QTest::newRow("not above the running version") << release("2.0") << "2.0" << "2.0";
        QTest::newRow("an older release as itself") << release("0.9") << "0.9" << "1.0";
    }
    void refusesAnotherVersion()
    {
        QFETCH(QList<ArchiveEntry>, entries);
        QFETCH(QString, version);
        QFETCH(QString, running);
        const QStringList homeTree = treeOf(home());
        const auto error = stageFails(root(), entries, ZarnTest::ArchiveCompression::xz, version, running);
        QVERIFY(error);
        QVERIFY2(error->kind() == UpdateInstallError::Kind::wrongVersion, qPrintable(error->detail()));
        QCOMPARE(treeOf(home()), homeTree);
    }

    // Modes as a packager sets them: nobody but the owner writes the tree,
    // whatever the archive says, the folders it does not list, or the umask.
    void nobodyElseWritesTheStagedTree_data()
    {
        QTest::addColumn<int>("umask");
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 002") << 002;
        QTest::newRow("umask 077") << 077;
    }
    void nobodyElseWritesTheStagedTree()
    {
        QFETCH(int, umask);
        const QByteArray top = ZarnTest::releaseTopFolder("2.0") + '/';
        QList<ArchiveEntry> entries = ZarnTest::releaseEntries(
            "2.0", script("exit 0"),
            {ArchiveEntry::folder("lib"), ArchiveEntry::file("lib/data", "x", 0666),
             ArchiveEntry::file("share/doc/zarn/README", "x")});
        for (ArchiveEntry& entry : entries) {
            if (entry.type == Type::folder || entry.path.endsWith("/bin/zarn")) entry.mode = 0777;
            if (entry.path == top + "lib") entry.mode = 0775;
        }
        QVERIFY(ZarnTest::writeArchive(archive(), entries, ZarnTest::ArchiveCompression::xz));
        QVERIFY(QFile::setPermissions(root(), QFileDevice::Permissions(0x7777)));
        const mode_t before = ::umask(mode_t(umask));
        const auto restoreUmask = qScopeGuard([before] { ::umask(before); });
        StagedUpdate staged = stageArchive(located(root()));
        const auto modeOf = [&](const QString& relative) {
            struct stat status;
            if (::lstat(QFile::encodeName(staged.folder() + relative).constData(), &status) != 0) return -1;
            return int(status.st_mode & 07777);
        };
        QCOMPARE(modeOf(QString()), 0755);
        QCOMPARE(modeOf(QStringLiteral("/bin")), 0755);
        QCOMPARE(modeOf(QStringLiteral("/bin/zarn")), 0755);
        QCOMPARE(modeOf(QStringLiteral("/lib")), 0755);
        QCOMPARE(modeOf(QStringLiteral("/lib/data")), 0644);
        QCOMPARE(modeOf(QStringLiteral("/share/zarn/version")), 0644);
        // Not listed in the archive.
        QCOMPARE(modeOf(QStringLiteral("/share/doc")), 0755);
        QCOMPARE(modeOf(QStringLiteral("/share/doc/zarn")), 0755);
        staged.discard();
    }

    void refusesWhatIsNotAnArchive()
    {
        QFile file(archive());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(noise(64 * 1024));
        file.close();
        try {
            stageArchive(located(root()));
            QFAIL("staged");
        } catch (const UpdateInstallError& error) {
            QCOMPARE(error.kind(), UpdateInstallError::Kind::unreadableArchive);
        }
        QVERIFY(stagingFoldersIn(home()).isEmpty());
    }

    void stopsWhenCancelled()
    {
        QVERIFY(ZarnTest::writeArchive(archive(), ZarnTest::releaseEntries("2.0", script("exit 0")),
                                       ZarnTest::ArchiveCompression::xz));
        int polls = 0;
        try {
            stageArchive(located(root()), [&] { return ++polls > 2; });
            QFAIL("staged");
        } catch (const UpdateInstallError& error) {
            QCOMPARE(error.kind(), UpdateInstallError::Kind::cancelled);
        }
        QCOMPARE(polls, 3);
        QVERIFY(stagingFoldersIn(home()).isEmpty());
    }

    void aFullDiskLeavesTheInstallationAlone()
    {
        ZarnTest::TinyTmpfs disk(1024 * 1024);
        if (!disk.isMounted()) QSKIP(qPrintable(QStringLiteral("needs a small disk of its own: ") + disk.failure()));
        const QString installed = disk.path() + QStringLiteral("/zarn");
        QVERIFY(ZarnTest::writeInstallation(installed, "1.0", script("exit 0")));
        const QStringList before = treeOf(installed);
        const auto error = stageFails(
            installed, ZarnTest::releaseEntries("2.0", script("exit 0"), {ArchiveEntry::file("share/zarn/large", noise(4 * 1024 * 1024))}),
            ZarnTest::ArchiveCompression::none);
        QVERIFY(error);
        QVERIFY2(error->kind() == UpdateInstallError::Kind::noSpace, qPrintable(error->detail()));
        QCOMPARE(treeOf(installed), before);
        QVERIFY(stagingFoldersIn(disk.path()).isEmpty());
    }

    // A record that a full disk cuts short is not written: it would be
    // dropped unread, and the update that was gone back from never told.
    void aFullDiskFailsTheFailedUpdateRecord()
    {
        ZarnTest::TinyTmpfs disk;
        if (!disk.isMounted()) QSKIP(qPrintable(QStringLiteral("needs a small disk of its own: ") + disk.failure()));
        const QString installed = disk.path() + QStringLiteral("/zarn");
        QVERIFY(QDir().mkpath(installed));
        const FailedUpdateRecord record{.version = QStringLiteral("2.0"),
                                        .displayVersion = QStringLiteral("2.0"),
                                        .cause = FailedUpdateRecord::Cause::exited,
                                        .detail = QStringLiteral("The new version exited with status 1")};
        QVERIFY(disk.fill());
        QVERIFY(!record.write(installed));
        QVERIFY(!FailedUpdateRecord::exists(installed));
        disk.freeSpace();
        QVERIFY(record.write(installed));
        const auto written = FailedUpdateRecord::take(installed);
        QVERIFY(written);
        QCOMPARE(written->detail, record.detail);
    }

    // A start in the instant the switch makes its marker finds it held,
    // never unlocked and empty: the marker stays, whole.
    void aStartWhileTheMarkerIsMadeLeavesIt()
    {
        const auto tree = FolderIdentity::of(root());
        QVERIFY(tree);
        const UpdateSwitchMarker marker{.version = QStringLiteral("2.0"),
                                        .displayVersion = QStringLiteral("2.0"),
                                        .updateTree = *tree,
                                        .previousTree = *tree,
                                        .stagingFolder = home() + QStringLiteral("/.zarn.staging-Ab12Cd")};
        startsAtLocks = 0;
        startingAtEachLock = root();
        const auto stopStarting = qScopeGuard([] { startingAtEachLock.clear(); });
        std::unique_ptr<HeldSwitchMarker> held = HeldSwitchMarker::write(root(), marker);
        startingAtEachLock.clear();
        QVERIFY(startsAtLocks > 0);
        const auto written = UpdateSwitchMarker::read(root());
        QVERIFY(written);
        QCOMPARE(written->stagingFolder, marker.stagingFolder);
        QVERIFY(!HeldSwitchMarker::claimAbandoned(root()));
        held->remove();
        QCOMPARE(QDir(home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("zarn")});
    }

    void switchesAndRelaunches()
    {
        QVERIFY(ZarnTest::writeInstallation(root(), "1.0", probe_));
        QVERIFY(ZarnTest::writeArchive(archive(), ZarnTest::releaseEntries("2.0", probe_), ZarnTest::ArchiveCompression::xz, 0));
        runInstall(30'000);
        // The new version started while the previous one was still kept.
        QTRY_COMPARE_WITH_TIMEOUT(readAll(path(QStringLiteral("record"))), QByteArray("2.0 previous=1\n"), 30'000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(root() + QStringLiteral(".previous")), 30'000);
        QCOMPARE(readAll(root() + QStringLiteral("/share/zarn/version")), QByteArray("2.0"));
        QVERIFY(stagingFoldersIn(home()).isEmpty());
        QCOMPARE(QDir(home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("zarn")});
    }

    void goesBackWhenTheNewVersionDoesNotStart_data()
    {
        QTest::addColumn<QByteArray>("newProgram");
        QTest::addColumn<int>("patienceMs");
        QTest::newRow("it exits at once") << script("exit 1") << 30'000;
        QTest::newRow("it never reports") << script("echo $$ > \"$ZARN_UPDATE_PROBE_RECORD.pid\"\nexec sleep 600") << 1'500;
    }
    void goesBackWhenTheNewVersionDoesNotStart()
    {
        QFETCH(QByteArray, newProgram);
        QFETCH(int, patienceMs);
        QVERIFY(ZarnTest::writeInstallation(root(), "1.0", probe_));
        const QStringList before = treeOf(root());
        QVERIFY(ZarnTest::writeArchive(archive(), ZarnTest::releaseEntries("2.0", newProgram), ZarnTest::ArchiveCompression::xz, 0));
        runInstall(patienceMs);
        // The previous version is back in place and started again.
        QTRY_COMPARE_WITH_TIMEOUT(readAll(path(QStringLiteral("record"))), QByteArray("1.0 previous=0\n"), 30'000);
        QCOMPARE(treeOf(root()), before);
        QVERIFY(!QFileInfo::exists(root() + QStringLiteral(".previous")));
        QVERIFY(stagingFoldersIn(home()).isEmpty());
        const QByteArray pid = readAll(path(QStringLiteral("record.pid"))).trimmed();
        if (!pid.isEmpty()) QVERIFY2(::kill(pid_t(pid.toInt()), 0) != 0, "the new version still runs");
        // The previous version is told why.
        const auto failed = FailedUpdateRecord::take(root());
        QVERIFY(failed);
        QVERIFY(failed->cause == FailedUpdateRecord::Cause::exited || failed->cause == FailedUpdateRecord::Cause::notReported);
        QVERIFY(!failed->detail.isEmpty());
        QVERIFY(!QFileInfo::exists(UpdateSwitchMarker::pathFor(root())));
    }

    // The finisher cannot start (its program, the running version's, cannot
    // be run): the switch goes back at once.
    void goesBackWhenTheFinisherCannotStart()
    {
        QVERIFY(QFile::setPermissions(root() + QStringLiteral("/bin/zarn"), QFile::ReadOwner | QFile::WriteOwner));
        const QStringList before = treeOf(root());
        QVERIFY(ZarnTest::writeArchive(archive(), ZarnTest::releaseEntries("2.0", script("exit 0")), ZarnTest::ArchiveCompression::xz, 0));
        StagedUpdate staged = stageArchive(located(root()));
        try {
            staged.switchAndRelaunch();
            QFAIL("switched");
        } catch (const UpdateInstallError& error) {
            QCOMPARE(error.kind(), UpdateInstallError::Kind::switchFailed);
            QVERIFY2(error.detail().contains(QStringLiteral("finisher")), qPrintable(error.detail()));
        }
        QCOMPARE(treeOf(root()), before);
        QCOMPARE(QDir(home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("zarn")});
    }

    // A logout ends the finisher (SIGHUP, SIGTERM, a SIGKILL after them)
    // before the new version reported: the previous version is back, at
    // once or at the next start, and runs then.
    void anEndedFinisherLeavesTheWorkingVersion_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGKILL") << SIGKILL;
    }
    void anEndedFinisherLeavesTheWorkingVersion()
    {
        QFETCH(int, signal);
        QVERIFY(ZarnTest::writeInstallation(root(), "1.0", probe_));
        const QStringList before = treeOf(root());
        QVERIFY(ZarnTest::writeArchive(archive(), ZarnTest::releaseHangingForItsFinisher("2.0", probe_),
                                       ZarnTest::ArchiveCompression::xz, 0));
        runInstall(30'000);
        QTRY_VERIFY_WITH_TIMEOUT(!readAll(path(QStringLiteral("record.pid"))).isEmpty(), 30'000);
        const QByteArray newVersion = readAll(path(QStringLiteral("record.pid")));
        const pid_t finisher = ZarnTest::updateFinisherOf(root());
        QVERIFY(finisher > 0);
        QCOMPARE(::kill(finisher, signal), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ZarnTest::processHasEnded(finisher), 10'000);
        if (signal != SIGKILL) {
            // Gone back at once, the new version stopped.
            QTRY_VERIFY_WITH_TIMEOUT(hasEnded(newVersion), 10'000);
            QCOMPARE(treeOf(root()), before);
        } else {
            QCOMPARE(::kill(pid_t(newVersion.trimmed().toInt()), SIGKILL), 0);
        }
        QCOMPARE(readAll(path(QStringLiteral("record"))), QByteArray());

        startAsAtLogin();
        QTRY_COMPARE_WITH_TIMEOUT(readAll(path(QStringLiteral("record"))), QByteArray("1.0 previous=0\n"), 10'000);
        QCOMPARE(treeOf(root()), before);
        QVERIFY(!QFileInfo::exists(UpdateSwitchMarker::pathFor(root())));
        const auto failed = FailedUpdateRecord::take(root());
        QVERIFY(failed);
        QCOMPARE(failed->cause, FailedUpdateRecord::Cause::interrupted);
        located(root()).removeLeftovers();
        QCOMPARE(QDir(home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("zarn")});
    }

    // The finisher is killed after it started the new version, which then
    // reports to no one: the new version confirms the switch itself, so a
    // later launch (a second start while it runs, or the next login) keeps it.
    void aNewVersionWhoseFinisherWasKilledConfirmsItself()
    {
        QVERIFY(ZarnTest::writeInstallation(root(), "1.0", probe_));
        QVERIFY(ZarnTest::writeArchive(archive(), ZarnTest::releaseStartingWhenAllowed("2.0", probe_),
                                       ZarnTest::ArchiveCompression::xz, 0));
        runInstall(30'000);
        QTRY_VERIFY_WITH_TIMEOUT(!readAll(path(QStringLiteral("record.pid"))).isEmpty(), 30'000);
        const pid_t finisher = ZarnTest::updateFinisherOf(root());
        QVERIFY(finisher > 0);
        QCOMPARE(::kill(finisher, SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ZarnTest::processHasEnded(finisher), 10'000);

        QFile go(path(QStringLiteral("record.go")));
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();
        QTRY_COMPARE_WITH_TIMEOUT(readAll(path(QStringLiteral("record"))), QByteArray("2.0 previous=1\n"), 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(UpdateSwitchMarker::pathFor(root())), 10'000);

        startAsAtLogin();
        QCOMPARE(readAll(path(QStringLiteral("record"))), QByteArray("2.0 previous=1\n2.0 previous=0\n"));
        QCOMPARE(readAll(root() + QStringLiteral("/share/zarn/version")), QByteArray("2.0"));
        QVERIFY(!FailedUpdateRecord::take(root()));
        located(root()).removeLeftovers();
        QCOMPARE(QDir(home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("zarn")});
    }

    // The disk fails the rename after the switch and then the way back: the
    // previous version, the only one that works, is kept and put back by the
    // next start.
    void aFailedWayBackKeepsThePreviousVersion()
    {
        QVERIFY(ZarnTest::writeInstallation(root(), "1.0", probe_));
        const QStringList before = treeOf(root());
        QVERIFY(ZarnTest::writeArchive(archive(), ZarnTest::releaseEntries("2.0", probe_), ZarnTest::ArchiveCompression::xz, 0));
        QProcessEnvironment environment = probeEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ZARN_FAKE_FAILING_DISK));
        // In a sanitizer build the module comes before the sanitizer's runtime,
        // which refuses to start then unless told that this is meant.
        const QString sanitizerOptions = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           sanitizerOptions + (sanitizerOptions.isEmpty() ? "" : ":") + QStringLiteral("verify_asan_link_order=0"));
        runInstall(30'000, environment, 1);
        QCOMPARE(readAll(root() + QStringLiteral("/share/zarn/version")), QByteArray("2.0"));
        const QStringList staging = stagingFoldersIn(home());
        QCOMPARE(staging.size(), 1);
        QCOMPARE(readAll(home() + u'/' + staging.first() + QStringLiteral("/share/zarn/version")), QByteArray("1.0"));
        QVERIFY(QFileInfo::exists(UpdateSwitchMarker::pathFor(root())));

        startAsAtLogin();
        QTRY_COMPARE_WITH_TIMEOUT(readAll(path(QStringLiteral("record"))), QByteArray("1.0 previous=0\n"), 10'000);
        QCOMPARE(treeOf(root()), before);
        QVERIFY(!QFileInfo::exists(UpdateSwitchMarker::pathFor(root())));
        // What is left beside it goes when the updater starts.
        located(root()).removeLeftovers();
        QCOMPARE(QDir(home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral(".zarn.update-failed"), QStringLiteral("zarn")}));
    }

    // Left by a killed unpacking or set aside by a way back; nothing while a
    // switch waits to be confirmed.
    void removesLeftovers()
    {
        QVERIFY(QDir().mkpath(home() + QStringLiteral("/.zarn.staging-Ab12Cd/bin")));
        QVERIFY(ZarnTest::writeInstallation(home() + QStringLiteral("/.zarn.staging-Xy34Zw"), "0.9", script("exit 0")));
        QFile marker(UpdateSwitchMarker::pathFor(root()));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        located(root()).removeLeftovers();
        QCOMPARE(QDir(home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 4);
        QVERIFY(marker.remove());
        located(root()).removeLeftovers();
        QCOMPARE(QDir(home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("zarn")});
    }
};

ZARN_TEST_GUILESS_MAIN(UpdateInstallationTest)
#include "tst_UpdateInstallation.moc"
