// scripts/publish-release.sh as a publisher runs it, with real key pairs and
// real archives: what it writes is read back with the updater's own feed
// parser and file check.
#include "Platform/Updates/UpdateFeed.h"
#include "Platform/Updates/UpdateFileVerification.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/ReleaseFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

using namespace Platform;
using ZarnTest::ProgramRun;

namespace {

// Runs the publishing script through bash as a process of its own, then parses the feed it wrote
// and checks the named archive against the item's length and signature. initTestCase() fills the
// shared temporary folder and the two key pairs before any test runs. publish() puts the release
// key and base address in front of a test's own arguments. Each test writes a feed file of its own
// name in the shared folder, so they do not depend on each other's order. The refusing rows are
// the exception: they share one feed, which has to stay unchanged.
const QString kBaseURL = QStringLiteral("https://downloads.zarn.example/linux");

// A file that cannot be opened reads as empty bytes, the same as an empty file, so callers cannot
// tell the two apart.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly truncates, so a file that an earlier data row wrote under the same name is replaced. A
// short write counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The example feed of docs/UPDATE-FEED.md.
QByteArray documentedFeed()
{
    const QByteArray text = fileBytes(QStringLiteral(ZARN_SOURCE_DIR "/docs/UPDATE-FEED.md"));
    // The 7 is the length of the opening fence with its newline, so the text starts at the first
    // character of the XML.
    const qsizetype start = text.indexOf("```xml\n") + 7;
    // The closing fence is searched for together with the newline before it, which mid() leaves
    // out; one newline is added back so that the feed ends as a text file does.
    return text.mid(start, text.indexOf("\n```", start) - start) + '\n';
}

// In the feed's own order, which the tests rely on to see that the newest release comes first.
QStringList versions(const UpdateFeed& feed)
{
    QStringList result;
    for (const UpdateItem& item : feed.items) result << item.version.text();
    return result;
}

// The files below `folder`, relative to it, sorted.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    // Hidden files count too, so a stray dot file in an archive shows as a difference. Folders are
    // not listed, so an empty one goes unnoticed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order; two listings can be compared only once sorted.
    files.sort();
    return files;
}

}  // namespace

class ReleasePublishingTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    // The pair the script signs with; its public half is the one a build would carry.
    ZarnTest::ReleaseKeyPair key_;
    // Not handed to the script. It serves to show that a signature fails with a key other than the
    // release's.
    ZarnTest::ReleaseKeyPair otherKey_;

    QString path(const QString& name) const { return folder_.filePath(name); }

    // The script with `arguments` after --key and --base-url; no build of its
    // own unless `build` names one.
    ProgramRun publish(QStringList arguments, const QString& build = QString())
    {
        // The caller's arguments come last, so a row that brings its own --key gives the option
        // twice and counts on the later one being used.
        arguments = QStringList{QStringLiteral(ZARN_SOURCE_DIR "/scripts/publish-release.sh"), QStringLiteral("--key"),
                                key_.privateKeyFile, QStringLiteral("--base-url"), kBaseURL} + arguments;
        // Both variables are set for every run, so values in the developer's shell cannot reach
        // the script. The default build folder does not exist, so a run without --archive cannot
        // pack the real build by accident.
        return ZarnTest::runProgram(QStringLiteral("bash"), arguments,
                                    {{QStringLiteral("ZARN_BUILD_DIR"), build.isEmpty() ? path(QStringLiteral("no-build")) : build},
                                     {QStringLiteral("ZARN_WEBSITE_URL"), QString()}});
    }

    // Checks `item` against the archive at `archive`: its length, a signature
    // that verifies with the release key only, its address under the base.
    void verifyEnclosure(const UpdateItem& item, const QString& archive)
    {
        // Only the archive's file name goes into the address: /tmp/x/a.tar.xz becomes a.tar.xz
        // directly under the base. A failed check here leaves this helper but not the calling
        // test, which is still marked as failed.
        QCOMPARE(item.enclosure.url, QUrl(kBaseURL + QLatin1Char('/') + QFileInfo(archive).fileName()));
        QCOMPARE(item.enclosure.length, QFileInfo(archive).size());
        QCOMPARE(item.enclosure.type, QStringLiteral("application/x-xz"));
        QCOMPARE(verifyUpdateFile(archive, item.enclosure, UpdatePublicKey::fromBase64(key_.publicKeyBase64)),
                 UpdateFileCheck::verified);
        // Length and file are the same as in the check before, so the key alone makes the
        // difference.
        QCOMPARE(verifyUpdateFile(archive, item.enclosure, UpdatePublicKey::fromBase64(otherKey_.publicKeyBase64)),
                 UpdateFileCheck::badSignature);
    }

    // The packed program's text contains the version, so archives of two versions differ in their
    // bytes and hence in their signatures.
    QString archive(const QString& version)
    {
        return ZarnTest::makeReleaseArchive(folder_.path(), version, {{QStringLiteral("bin/zarn"), "zarn " + version.toUtf8()}});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        key_ = ZarnTest::makeReleaseKeyPair(folder_.path());
        // A name of its own, because both pairs are written to the same folder.
        otherKey_ = ZarnTest::makeReleaseKeyPair(folder_.path(), QStringLiteral("other-key"));
    }

    void makesTheFeedWithTheReleasesItem()
    {
        const QString feedFile = path(QStringLiteral("new-feed.xml"));
        const QString archiveFile = archive(QStringLiteral("1.2.0"));
        // Markdown with what XML and CDATA cannot hold as they are.
        const QByteArray notes = "## What's new\n- Fish & <chips>\n- A ]]> in the text\n";
        QVERIFY(writeFile(path(QStringLiteral("1.2.0.md")), notes));

        // The feed file does not exist yet, so the script has to create it. The display version
        // has quotes, angle brackets and an ampersand, which come back unchanged only if they are
        // escaped for XML.
        const ProgramRun run = publish({QStringLiteral("--feed"), feedFile, QStringLiteral("--archive"), archiveFile,
                                        QStringLiteral("--notes"), path(QStringLiteral("1.2.0.md")),
                                        QStringLiteral("--display-version"), QStringLiteral("1.2 \"Spring\" <&>")});
        QVERIFY2(run.exitCode == 0, run.errors.constData());
        // It says which public key the builds need.
        QVERIFY(run.errors.contains("-DZARN_UPDATE_PUBLIC_KEY=" + key_.publicKeyBase64.toLatin1()));

        const UpdateFeed feed = parseUpdateFeed(fileBytes(feedFile));
        // The parser puts items it refuses into this list, so a feed with a bad item would
        // otherwise just look shorter.
        QVERIFY(feed.skipped.isEmpty());
        QCOMPARE(versions(feed), QStringList{QStringLiteral("1.2.0")});
        const UpdateItem& item = feed.items.first();
        QCOMPARE(item.displayVersion, QStringLiteral("1.2 \"Spring\" <&>"));
        QCOMPARE(item.releaseNotes.trimmed(), QString::fromUtf8(notes).trimmed());
        QCOMPARE(item.webPage, QUrl(QStringLiteral("https://zarn.example/releases/1.2.0")));
        // Ten minutes either way: the date is the script's own clock reading, taken while it ran,
        // and cannot be compared exactly.
        QVERIFY(qAbs(item.publicationDate.secsTo(QDateTime::currentDateTimeUtc())) < 600);
        verifyEnclosure(item, archiveFile);
    }

    void addsTheNewestReleaseFirst_data()
    {
        QTest::addColumn<QByteArray>("existingFeed");
        QTest::addColumn<QStringList>("kept");  // the feed's versions before
        // Empty bytes tell the test to let the script make the feed first, with the one version
        // listed as kept.
        QTest::newRow("the script's own feed") << QByteArray() << QStringList{QStringLiteral("1.3.0")};
        // These versions are those of the example in the document, so changing that example means
        // changing this row.
        QTest::newRow("the documented feed") << documentedFeed() << QStringList{QStringLiteral("2.1.0"), QStringLiteral("2.0.0")};
    }

    void addsTheNewestReleaseFirst()
    {
        QFETCH(QByteArray, existingFeed);
        QFETCH(QStringList, kept);
        // The row's name keeps the rows' feeds apart: "the documented feed" is written to
        // feed-the-documented-feed.xml.
        const QString feedFile = path(QStringLiteral("feed-%1.xml").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        QVERIFY(writeFile(path(QStringLiteral("notes.md")), "Notes"));
        const QStringList notes{QStringLiteral("--notes"), path(QStringLiteral("notes.md"))};
        if (existingFeed.isEmpty()) {
            const ProgramRun first = publish(QStringList{QStringLiteral("--feed"), feedFile, QStringLiteral("--archive"), archive(kept.first())} + notes);
            QVERIFY2(first.exitCode == 0, first.errors.constData());
        } else {
            QVERIFY(writeFile(feedFile, existingFeed));
        }
        // Read after the first release is in and before the second is added, as the state the old
        // items are compared with.
        const QByteArray before = fileBytes(feedFile);
        const QString newest = archive(QStringLiteral("3.0.0-beta.1"));

        const ProgramRun run = publish(QStringList{QStringLiteral("--feed"), feedFile, QStringLiteral("--archive"), newest} + notes);
        QVERIFY2(run.exitCode == 0, run.errors.constData());
        const UpdateFeed feed = parseUpdateFeed(fileBytes(feedFile));
        QVERIFY(feed.skipped.isEmpty());
        QCOMPARE(versions(feed), QStringList{QStringLiteral("3.0.0-beta.1")} + kept);
        verifyEnclosure(feed.items.first(), newest);
        // The items that were there are as they were.
        const QByteArray after = fileBytes(feedFile);
        // Everything from the first item to the end of the old feed must be the tail of the new
        // one, byte for byte. The script may therefore insert an item before it but not reformat
        // what follows.
        const qsizetype firstItem = before.indexOf("<item>");
        QVERIFY(after.endsWith(before.mid(firstItem)));
        QCOMPARE(parseUpdateFeed(after).items.last().enclosure.signature, parseUpdateFeed(before).items.last().enclosure.signature);
    }

    void refusesWhatItCannotPublish_data()
    {
        QTest::addColumn<QStringList>("arguments");  // FEED, ARCHIVE, NOTES and NOTKEY stand for the test's files
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("a version the feed has") << QStringList{"--archive", "ARCHIVE"} << QByteArray("already has version 1.0.0");
        // The notes file stands in as the archive: 1.0.0.md is not named as an archive is, so the
        // script cannot take the version from the name.
        QTest::newRow("an archive named otherwise") << QStringList{"--archive", "NOTES"} << QByteArray("give --version");
        QTest::newRow("not a version") << QStringList{"--archive", "ARCHIVE", "--version", "v2"} << QByteArray("v2 is not a version");
        QTest::newRow("no release notes") << QStringList{"--archive", "ARCHIVE", "--version", "2.0", "--notes", "NOTES.missing"}
                                          << QByteArray("no release notes");
        QTest::newRow("not a key") << QStringList{"--archive", "ARCHIVE", "--version", "2.0", "--key", "NOTES"}
                                   << QByteArray("not a private key");
        // The archive is the one of 1.0.0, so the version given is checked against what the
        // archive holds and not just believed.
        QTest::newRow("an archive of another version")
            << QStringList{"--archive", "ARCHIVE", "--version", "2.0"} << QByteArray("does not hold release 2.0");
        QTest::newRow("a missing archive") << QStringList{"--archive", "ARCHIVE.missing"} << QByteArray("no archive");
        QTest::newRow("no build to make one") << QStringList{} << QByteArray("no build");
    }

    void refusesWhatItCannotPublish()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, reason);
        const QString feedFile = path(QStringLiteral("refusing-feed.xml"));
        QVERIFY(writeFile(path(QStringLiteral("1.0.0.md")), "Notes"));
        const QString archiveFile = archive(QStringLiteral("1.0.0"));
        // The first row to run publishes 1.0.0 and later rows reuse that feed, which works because
        // a refusal must not change it. A row run alone makes the feed itself.
        if (!QFileInfo::exists(feedFile)) {
            const ProgramRun first = publish({QStringLiteral("--feed"), feedFile, QStringLiteral("--archive"), archiveFile,
                                              QStringLiteral("--notes"), path(QStringLiteral("1.0.0.md"))});
            QVERIFY2(first.exitCode == 0, first.errors.constData());
        }
        const QByteArray before = fileBytes(feedFile);
        // Names with an ending work too: ARCHIVE.missing becomes the archive's path with .missing
        // after it, a file that does not exist.
        for (QString& argument : arguments)
            argument.replace(QStringLiteral("ARCHIVE"), archiveFile).replace(QStringLiteral("NOTES"), path(QStringLiteral("1.0.0.md")));

        // The row's arguments follow the default notes, so the row with missing notes gives
        // --notes twice and the later one has to count.
        const ProgramRun run = publish(QStringList{QStringLiteral("--feed"), feedFile, QStringLiteral("--notes"),
                                                   path(QStringLiteral("1.0.0.md"))} + arguments);
        QVERIFY(run.exitCode != 0);
        QVERIFY2(run.errors.contains(reason), run.errors.constData());
        QCOMPARE(fileBytes(feedFile), before);
        // Looks for temporary files left beside the feed. They would start with a dot, so the
        // Hidden filter is needed to see them.
        QCOMPARE(QDir(folder_.path()).entryList({QStringLiteral(".refusing-feed.xml.*")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // Makes the build's release archive (so CI makes it once) and checks it
    // holds exactly what `cmake --install` installs, under one folder.
    void publishesTheBuildsOwnArchive()
    {
        const QString build = QStringLiteral(ZARN_BUILD_DIR);
        // The newlines on both sides make this match a whole cache line with nothing after the
        // equals sign. A cache that cannot be read comes back empty and skips the test as well.
        if (fileBytes(build + QStringLiteral("/CMakeCache.txt")).contains("\nZARN_UPDATE_PUBLIC_KEY:STRING=\n") == false)
            QSKIP("the build is configured with a release key of its own");
        const QString version = QStringLiteral(ZARN_PROJECT_VERSION);
        const QString feedFile = path(QStringLiteral("build-feed.xml"));

        // Neither archive nor notes are given, so the script has to take both from the build and
        // the source tree.
        const ProgramRun run = publish({QStringLiteral("--feed"), feedFile}, build);
        QVERIFY2(run.exitCode == 0, run.errors.constData());
        const QString archiveFile = build + QStringLiteral("/release/zarn-%1-linux-x86_64.tar.xz").arg(version);
        const UpdateFeed feed = parseUpdateFeed(fileBytes(feedFile));
        QCOMPARE(versions(feed), QStringList{version});
        QCOMPARE(feed.items.first().releaseNotes.trimmed(),
                 QString::fromUtf8(fileBytes(QStringLiteral(ZARN_SOURCE_DIR "/Zarn/Releases/Notes/%1.md").arg(version))).trimmed());
        verifyEnclosure(feed.items.first(), archiveFile);

        const QString unpacked = path(QStringLiteral("unpacked"));
        const QString installed = path(QStringLiteral("installed"));
        QVERIFY(QDir().mkpath(unpacked));
        const ProgramRun tar = ZarnTest::runProgram(QStringLiteral("tar"), {QStringLiteral("-C"), unpacked, QStringLiteral("-xJf"), archiveFile});
        QVERIFY2(tar.exitCode == 0, tar.errors.constData());
        const ProgramRun install = ZarnTest::runProgram(QStringLiteral("cmake"), {QStringLiteral("--install"), build,
                                                                                 QStringLiteral("--prefix"), installed});
        QVERIFY2(install.exitCode == 0, install.errors.constData());
        const QString top = QStringLiteral("zarn-%1-linux-x86_64").arg(version);
        // Hidden entries are listed too, so nothing can lie beside the one top folder unseen.
        QCOMPARE(QDir(unpacked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{top});
        const QStringList files = filesBelow(unpacked + QLatin1Char('/') + top);
        QVERIFY(files.contains(QStringLiteral("bin/zarn")));
        // Both lists are relative to their own top folder, so the names can be compared directly.
        // The files' contents are not compared.
        QCOMPARE(files, filesBelow(installed));
        // The list of names says nothing of permissions, and a program that lost its executable
        // bit in packing could not be started.
        QVERIFY(QFileInfo(unpacked + QLatin1Char('/') + top + QStringLiteral("/bin/zarn")).isExecutable());
    }
};

ZARN_TEST_GUILESS_MAIN(ReleasePublishingTest)
#include "tst_ReleasePublishing.moc"
