// Installing an update: finding the installation, unpacking a release archive
// beside it (and refusing hostile ones), switching and relaunching with the
// finisher, and going back when the new version does not start. Archives are
// real tar archives written with libarchive; the installation's program is
// the update probe, a real process.
#include "tests/support/GuardedTestMain.h"
#include "tests/support/ReleaseArchive.h"
#include "tests/support/TemporaryInstallation.h"
#include "tests/support/TinyTmpfs.h"

#include "Platform/Updates/UpdateInstallation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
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

// Bytes no compressor shrinks, the same in every run.
QByteArray noise(qsizetype size)
{
    QList<quint32> words(size / 4 + 1);
    QRandomGenerator(7).fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.constData()), size);
}

}  // namespace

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

    // Stages `entries` (written uncompressed or as xz) into the installation at
    // `installationRoot`; the error it throws.
    std::optional<UpdateInstallError> stageFails(const QString& installationRoot, const QList<ArchiveEntry>& entries,
                                                 ZarnTest::ArchiveCompression compression = ZarnTest::ArchiveCompression::xz)
    {
        if (!ZarnTest::writeArchive(archive(), entries, compression)) qFatal("cannot write the archive");
        try {
            located(installationRoot).stage(archive(), {}).discard();
        } catch (const UpdateInstallError& error) {
            return error;
        }
        return std::nullopt;
    }

    // Runs the installation's program to install `archive()`; the finisher
    // it starts outlives it.
    void runInstall(int patienceMs)
    {
        QProcess install;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZARN_UPDATE_PROBE_RECORD"), path(QStringLiteral("record")));
        install.setProcessEnvironment(environment);
        install.setProcessChannelMode(QProcess::ForwardedChannels);
        install.start(root() + QStringLiteral("/bin/zarn"),
                      {QStringLiteral("install"), archive(), QString::number(patienceMs)});
        QVERIFY(install.waitForFinished(60'000));
        QCOMPARE(install.exitStatus(), QProcess::NormalExit);
        QCOMPARE(install.exitCode(), 0);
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
    }

    // A read-only file system: even root cannot write it. Without root, a
    // folder without write permission.
    void refusesAnUnwritableInstallation()
    {
        if (::geteuid() != 0) {
            QVERIFY(QFile::setPermissions(root(), QFile::ReadOwner | QFile::ExeOwner));
            const auto found = UpdateInstallation::containing(root() + QStringLiteral("/bin/zarn"));
            QFile::setPermissions(root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QVERIFY(std::holds_alternative<UpdateInstallRefusal>(found));
            QCOMPARE(std::get<UpdateInstallRefusal>(found).reason, UpdateInstallRefusal::Reason::notWritable);
            return;
        }
        ZarnTest::TinyTmpfs disk(1024 * 1024);
        if (!disk.isMounted()) QSKIP(qPrintable(QStringLiteral("needs a read-only file system: ") + disk.failure()));
        const QString installed = disk.path() + QStringLiteral("/zarn");
        QVERIFY(ZarnTest::writeInstallation(installed, "1.0", script("exit 0")));
        QVERIFY(disk.setReadOnly(true));
        const auto found = UpdateInstallation::containing(installed + QStringLiteral("/bin/zarn"));
        QVERIFY(std::holds_alternative<UpdateInstallRefusal>(found));
        QCOMPARE(std::get<UpdateInstallRefusal>(found).reason, UpdateInstallRefusal::Reason::notWritable);
        QVERIFY(disk.setReadOnly(false));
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
        StagedUpdate staged = located(root()).stage(archive(), {});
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
        const QByteArray absolute = QFile::encodeName(path(QStringLiteral("escaped-absolute")));
        const QByteArray secret = QFile::encodeName(path(QStringLiteral("secret")));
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
        QTest::newRow("two top folders") << release({ArchiveEntry::file("other/x", "x")}) << "";
        QTest::newRow("a file beside the top folder") << release({ArchiveEntry::file("README", "x")}) << "";
        QTest::newRow("a file as the top") << QList<ArchiveEntry>{ArchiveEntry::file("zarn", "x")} << "";
    }
    void refusesHostileArchives()
    {
        QFETCH(QList<ArchiveEntry>, entries);
        QFETCH(QString, outside);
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

    void refusesWhatIsNotAnArchive()
    {
        QFile file(archive());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(noise(64 * 1024));
        file.close();
        try {
            located(root()).stage(archive(), {});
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
            located(root()).stage(archive(), [&] { return ++polls > 2; });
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
    }
};

ZARN_TEST_GUILESS_MAIN(UpdateInstallationTest)
#include "tst_UpdateInstallation.moc"
