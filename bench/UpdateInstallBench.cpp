// The updater's two passes over a downloaded release, each beside the tool a
// person would use on the same file, in one run:
//   - checking it (length and Ed25519 signature, the file mapped) with
//     Platform::verifyUpdateFile against `openssl pkeyutl -verify -rawin`;
//   - unpacking it (the file mapped) into a staging folder with
//     UpdateInstallation::stage() against `tar -xJf` into an empty folder.
// Goal: each at most 1.5 times the tool's time (medians of the runs). The
// archive (about 100 MB of .tar.xz, half of its content incompressible) is
// written once with libarchive, as one xz stream like CPack's; the tools'
// times include the start of their processes.
//
//   zarn-bench-update-install [runs]
#include "tests/support/ReleaseArchive.h"

#include "Platform/Updates/InstallationFolders.h"
#include "Platform/Updates/UpdateFileVerification.h"
#include "Platform/Updates/UpdateInstallation.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "BenchSupport.h"

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

// Together these sizes make 24 files of 8 MiB, 192 MiB unpacked. Half of that, 96 MiB or about
// 100.7 MB, does not compress, which sets the archive's size.
constexpr qsizetype kMiB = 1024 * 1024;
constexpr int kFiles = 24;
constexpr qsizetype kFileBytes = 8 * kMiB;
constexpr double kGoal = 1.5;

// Runs a tool to its end and returns its standard output, while its standard error goes straight
// to the terminal. A tool that cannot start, crashes or exits with a code other than 0 throws with
// its command line, so no failed run is counted as a time.
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    // -1 waits without limit, as the default of 30 seconds could cut off a slow tool. The exit
    // status is tested before the exit code because the code means nothing after a crash.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(qPrintable(program + u' ' + arguments.join(u' ') + QStringLiteral(" failed")));
    return process.readAllStandardOutput();
}

// Half incompressible bytes, half text: what xz makes of a program's files.
QByteArray releaseFileBytes(int index)
{
    // A word has 4 bytes, so 8 MiB / 8 gives 1,048,576 words, or 4 MiB: exactly the half that is
    // copied into the file below.
    QList<quint32> words(kFileBytes / 8);
    // The index as seed gives each file different bytes, so xz cannot shrink one as a repeat of
    // another, and gives the same bytes again on the next start.
    QRandomGenerator(quint32(index)).fillRange(words.data(), words.size());
    QByteArray bytes(reinterpret_cast<const char*>(words.constData()), kFileBytes / 2);
    const QByteArray line = QByteArrayLiteral("zarn wallpaper release file line ") + QByteArray::number(index) + '\n';
    while (bytes.size() < kFileBytes) bytes += line;
    // The repeated line rarely ends exactly at the size, so the last one is cut to make the file 8
    // MiB.
    bytes.truncate(kFileBytes);
    return bytes;
}

// Wall-clock time of one call. An exception from the work passes through, and no time is returned
// for it.
double seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// Compares the medians, so that one slow run does not decide the result. A missed goal is printed
// but leaves the exit code alone. With 0.30 s against the tool's 0.25 s the ratio is 1.20 and the
// goal is met; the unrounded ratio is compared, so 1.504 prints as 1.50 and still counts as
// missed.
void report(const char* what, const char* tool, const std::vector<double>& ours, const std::vector<double>& theirs)
{
    const double mine = ZarnBench::median(ours);
    const double reference = ZarnBench::median(theirs);
    const double ratio = mine / reference;
    std::printf("%-10s zarn %8.3f s   %-28s %8.3f s   ratio %.2f (goal <= %.1f) %s\n", what, mine, tool, reference, ratio,
                kGoal, ratio <= kGoal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and, like a negative count, is raised to 1, so the
    // medians have at least one value. Without an argument there are 5 runs.
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    // Holds the archive, the keys, the installation and the tar folder, and removes them when main
    // returns, early returns included.
    QTemporaryDir work;
    if (!work.isValid()) return 1;
    const auto path = [&](const char* name) { return work.filePath(QString::fromUtf8(name)); };

    try {
        std::printf("writing the release archive...\n");
        std::fflush(stdout);
        // The folder entry comes before the files that lie in it.
        QList<ZarnTest::ArchiveEntry> extra{ZarnTest::ArchiveEntry::folder("lib")};
        for (int i = 0; i < kFiles; ++i)
            extra.append(ZarnTest::ArchiveEntry::file("lib/part-" + QByteArray::number(i), releaseFileBytes(i)));
        const QString archive = path("zarn-2.0-linux-x86_64.tar.xz");
        if (!ZarnTest::writeArchive(archive, ZarnTest::releaseEntries("2.0", "#!/bin/sh\nexit 0\n", extra),
                                    ZarnTest::ArchiveCompression::xz, 1))
            return 1;
        // Lets go of this list's 192 MiB of file contents before anything is timed.
        extra.clear();
        const qint64 archiveBytes = QFileInfo(archive).size();
        std::printf("archive: %.1f MB compressed, %d files of %lld MiB\n", double(archiveBytes) / 1e6, kFiles,
                    qlonglong(kFileBytes / kMiB));

        // A key pair and the archive's signature, made by the tool itself.
        run(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                                        QStringLiteral("-out"), path("private.pem")});
        run(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), path("private.pem"),
                                        QStringLiteral("-pubout"), QStringLiteral("-out"), path("public.pem")});
        // Ed25519 signs the message itself and not a digest made beforehand, hence -rawin here and
        // in the timed verification.
        run(QStringLiteral("openssl"), {QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-inkey"),
                                        path("private.pem"), QStringLiteral("-rawin"), QStringLiteral("-in"), archive,
                                        QStringLiteral("-out"), path("signature")});
        // An Ed25519 public key in DER is 44 bytes: a 12-byte header and then the 32 bytes of the
        // raw key, which right(32) takes.
        const QByteArray publicDer = run(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-pubin"),
                                                                     QStringLiteral("-in"), path("public.pem"),
                                                                     QStringLiteral("-outform"), QStringLiteral("DER")});
        const Platform::UpdatePublicKey key =
            Platform::UpdatePublicKey::fromBase64(QString::fromLatin1(publicDer.right(32).toBase64()));
        QFile signatureFile(path("signature"));
        if (!signatureFile.open(QIODevice::ReadOnly)) return 1;
        Platform::UpdateEnclosure enclosure;
        enclosure.length = archiveBytes;
        enclosure.signature = signatureFile.readAll();

        const QString root = path("home/zarn");
        if (!ZarnTest::writeInstallation(root, "1.0", "#!/bin/sh\nexit 0\n")) return 1;
        auto located = Platform::UpdateInstallation::containing(root + QStringLiteral("/bin/zarn"));
        const Platform::UpdateVersion version = *Platform::UpdateVersion::parse(u"2.0");
        const Platform::UpdateVersion runningVersion = *Platform::UpdateVersion::parse(u"1.0");
        // A reference into located, which must therefore outlive the rounds. If located holds
        // another alternative, std::get throws and the handler for std::exception below ends the
        // program with 1.
        const auto& installation = std::get<Platform::UpdateInstallation>(located);

        std::vector<double> verify, openssl, stage, tar;
        // One round first, not counted: the archive in the page cache for all.
        for (int round = 0; round <= runs; ++round) {
            Platform::UpdateFileCheck check = Platform::UpdateFileCheck::unreadable;
            const double verifySeconds = seconds([&] { check = Platform::verifyUpdateFile(archive, enclosure, key); });
            // Tested outside the timed call. A check that stopped early would give a time that
            // says nothing about reading the whole archive.
            if (check != Platform::UpdateFileCheck::verified) throw std::runtime_error("the archive does not verify");
            const double opensslSeconds = seconds([&] {
                run(QStringLiteral("openssl"),
                    {QStringLiteral("pkeyutl"), QStringLiteral("-verify"), QStringLiteral("-pubin"), QStringLiteral("-inkey"),
                     path("public.pem"), QStringLiteral("-rawin"), QStringLiteral("-in"), archive,
                     QStringLiteral("-sigfile"), path("signature")});
            });

            // Declared outside the timed work so that the staged update outlives it and can be
            // discarded after the clock has stopped.
            std::optional<Platform::StagedUpdate> staged;
            const double stageSeconds = seconds([&] {
                // Mapping the archive is part of the measured time, just as tar's time includes
                // opening it.
                const auto mapped = Platform::MappedUpdateArchive::open(archive);
                if (!mapped) throw std::runtime_error("cannot map the archive");
                staged.emplace(installation.stage(mapped->bytes(), version, runningVersion, {}));
            });
            // Undoes the staging untimed, before the next round stages the same version again.
            staged->discard();
            const QString tarFolder = path("tar");
            // tar -C needs an existing folder. It is made before the clock starts and removed
            // after it stops, so each round unpacks into an empty one.
            QDir().mkpath(tarFolder);
            const double tarSeconds = seconds([&] {
                run(QStringLiteral("tar"), {QStringLiteral("-xJf"), archive, QStringLiteral("-C"), tarFolder});
            });
            Platform::removeFolderTree(tarFolder);
            // With 5 runs the loop makes 6 rounds, and the vectors get the times of rounds 1 to 5.
            if (round == 0) continue;
            verify.push_back(verifySeconds);
            openssl.push_back(opensslSeconds);
            stage.push_back(stageSeconds);
            tar.push_back(tarSeconds);
        }
        std::printf("medians of %d runs:\n", runs);
        report("checking", "openssl pkeyutl -verify", verify, openssl);
        report("unpacking", "tar -xJf", stage, tar);
    } catch (const Platform::Error& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.describe()));
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
