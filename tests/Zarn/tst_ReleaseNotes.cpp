// Which release notes are pending, marking them shown, the notes the program
// ships, and the "What's New" screen under the offscreen platform.
#include "MarkdownClick.h"
#include "ReleaseNotesFixture.h"

#include "Zarn/Common/MarkdownView.h"
#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Releases/PendingReleaseNotes.h"
#include "Zarn/Releases/ReleaseNotes.h"
#include "Zarn/Releases/ReleaseNotesState.h"
#include "Zarn/Releases/ReleaseNotesView.h"
#include "Zarn/Releases/VersionBadge.h"

#include "Platform/BuildSettings.h"
#include "Velmora/PersistStore.h"
#include "ZarnKit/SettingsEntries.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingLinkOpener.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

using Platform::LogFlag;
using Platform::SemanticVersion;
using Zarn::ReleaseNotes;
using ZarnKit::ZarnUserSettingsEntry;
using ZarnTest::versions;

namespace {

// Follows release notes from the stored last shown version to the screen that displays them.
// Before each test and each data row, init() puts back the same start: short version 2.3.0,
// nothing stored, an empty log. A test then changes the short version or the stored entry, calls
// the function or shows the screen, and reads the outcome off the returned list, the stored entry
// and the captured log. Tests of the loader, the state and the screen write their own folder of
// notes, so their results do not depend on the notes the program ships.
QVariant storedLastVersion() { return Velmora::PersistStore::get(ZarnUserSettingsEntry::lastMacReleaseNotesVersion); }
// Takes a QVariant rather than text so that a test can store a value of the wrong type. An invalid
// QVariant means nothing stored, and it reads back as invalid.
void storeLastVersion(const QVariant& value)
{
    Velmora::PersistStore::set(ZarnUserSettingsEntry::lastMacReleaseNotesVersion, value);
}

// Versions are compared as text so that a failed comparison prints readable numbers. The order is
// kept, because the tests check it too.
QStringList texts(const QList<SemanticVersion>& list)
{
    QStringList result;
    for (const SemanticVersion& version : list) result << version.toString();
    return result;
}

}  // namespace

// The environment and the log capture live for the whole run, not for one test. Whatever a test
// leaves in the store or the log is therefore still there until init() resets it.
class ReleaseNotesTest : public QObject {
    Q_OBJECT

private:
    ZarnTest::TestEnvironment environment_;
    std::shared_ptr<ZarnTest::LogCapture> log_;

    // A screen over `source` as the root of `navigation`.
    struct Screen {
        // Declared before `view`, so it is destroyed after it: the view's context holds a plain
        // pointer to this state.
        Zarn::NavigationState navigation;
        std::shared_ptr<ZarnTest::RecordingLinkOpener> opener = std::make_shared<ZarnTest::RecordingLinkOpener>();
        int dismissals = 0;
        std::unique_ptr<Zarn::ReleaseNotesView> view;

        // `shown` are the versions handed to the screen, `source` is where their texts come from.
        // With the default empty path the screen is the root of its stack; a path with an entry
        // makes it a pushed one.
        Screen(const QStringList& shown, const ReleaseNotes& source, Zarn::NavigationState::Path path = {})
        {
            navigation.setPath(std::move(path));
            Zarn::ScreenContext context;
            context.navigationState = &navigation;
            context.linkOpener = opener;
            // The callback holds this object's address, as the context holds that of `navigation`,
            // so a Screen has to stay where it was built.
            context.dismiss = [this] { ++dismissals; };
            view = std::make_unique<Zarn::ReleaseNotesView>(versions(shown), context, nullptr, source);
            view->resize(640, 480);
        }
        // The screen loads its notes when it first appears, so a test has to call this before it
        // looks at them. Returns false if the window is not exposed in time.
        bool show()
        {
            view->show();
            return QTest::qWaitForWindowExposed(view.get());
        }
    };

private slots:
    void initTestCase()
    {
        ZarnTest::setUpApplication();
        log_ = ZarnTest::LogCapture::install();
    }

    void init()
    {
        ZarnTest::setShortVersion(QStringLiteral("2.3.0"));
        storeLastVersion({});
        // Cleared last, so that nothing logged by the two steps above is counted in a test.
        log_->clear();
    }

    // Pending versions

    void pendingVersions_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("releases");
        QTest::addColumn<QStringList>("pending");
        // Whether the function gets as far as logging the list. It tells an early return from a
        // list that was worked out and came out empty.
        QTest::addColumn<bool>("listsPending");
        // Out of order on purpose of the checks: 2.4.0 is above the usual current version but
        // comes last, and 1.9.0 has another major number.
        const QStringList example{"2.3.0", "2.2.0", "2.1.0", "1.9.0", "2.4.0"};
        // Current 2.3.0, stored 2.1.0: 2.3.0 and 2.2.0 lie above the stored version and not above
        // the current one. 2.1.0 was shown, 2.4.0 is too new, 1.9.0 is of major 1.
        QTest::newRow("newer, other major and shown left out")
            << "2.3.0" << QVariant("2.1.0") << example << QStringList{"2.3.0", "2.2.0"} << true;
        // Without a stored version the lower bound falls away and 2.1.0 joins, but 1.9.0 stays out
        // for its major number.
        QTest::newRow("nothing shown yet") << "2.3.0" << QVariant() << example
                                           << QStringList{"2.3.0", "2.2.0", "2.1.0"} << true;
        QStringList twelve;
        for (int minor = 0; minor < 12; ++minor) twelve << QStringLiteral("2.%1.0").arg(minor);
        // The list runs upwards from 2.0.0 to 2.11.0 and each entry qualifies. The cut to ten
        // comes before the sorting, so 2.0.0 to 2.9.0 remain and the two newest, 2.10.0 and
        // 2.11.0, are the ones dropped.
        QTest::newRow("first ten of the list, newest first")
            << "2.11.0" << QVariant() << twelve
            << QStringList{"2.9.0", "2.8.0", "2.7.0", "2.6.0", "2.5.0", "2.4.0", "2.3.0", "2.2.0", "2.1.0", "2.0.0"}
            << true;
        // Nothing can be pending when the stored version equals the current one, so the function
        // returns before it logs a list. The next row does the same for a newer stored version.
        QTest::newRow("last shown is the current") << "2.3.0" << QVariant("2.3.0") << example << QStringList{} << false;
        QTest::newRow("last shown is newer") << "2.3.0" << QVariant("2.4.0") << example << QStringList{} << false;
        // Text that does not parse counts as nothing stored, so the result equals that of the
        // "nothing shown yet" row. The next row expects the same of a number.
        QTest::newRow("stored text not a version") << "2.3.0" << QVariant("abc") << example
                                                   << QStringList{"2.3.0", "2.2.0", "2.1.0"} << true;
        QTest::newRow("stored value not text") << "2.3.0" << QVariant(qint64(210)) << example
                                               << QStringList{"2.3.0", "2.2.0", "2.1.0"} << true;
        // A pre-release ranks below its release: 2.0.0-beta.1 < 2.0.0. Someone who saw the beta's
        // notes still gets those of the release.
        QTest::newRow("release after its pre-release")
            << "2.0.0" << QVariant("2.0.0-beta.1") << QStringList{"2.0.0-beta.1", "2.0.0", "1.9.0"}
            << QStringList{"2.0.0"} << true;
        // The current 2.3.0 is newer than the stored 2.2.0, so the list is worked out and logged,
        // though no entry qualifies.
        QTest::newRow("nothing newer in the list") << "2.3.0" << QVariant("2.2.0") << QStringList{"2.2.0", "2.1.0"}
                                                   << QStringList{} << true;
        // "2.3" lacks the third number and does not parse, which ends the function early.
        QTest::newRow("current version not a version") << "2.3" << QVariant() << example << QStringList{} << false;
    }
    void pendingVersions()
    {
        QFETCH(QString, current);
        QFETCH(QVariant, stored);
        QFETCH(QStringList, releases);
        QFETCH(QStringList, pending);
        QFETCH(bool, listsPending);
        ZarnTest::setShortVersion(current);
        storeLastVersion(stored);
        QCOMPARE(texts(Zarn::loadPendingReleaseNotes(versions(releases))), pending);
        QCOMPARE(log_->count(LogFlag::info, QStringLiteral("Pending release notes: ")), listsPending ? 1 : 0);
        // Loading only reads. Even a stored value that makes no sense is left as it was; storing
        // is the task of setReleaseNotesShown().
        QCOMPARE(storedLastVersion(), stored);
    }

    void logsEachStep()
    {
        storeLastVersion(QStringLiteral("2.1.0"));
        Zarn::loadPendingReleaseNotes(versions({"2.3.0", "2.2.0", "2.1.0", "1.9.0", "2.4.0"}));
        // Comparing the whole list fixes the order and number of the lines as well as their
        // wording.
        QCOMPARE(log_->messages(LogFlag::info, QStringLiteral("PendingReleaseNotes")),
                 QStringList({"Loading pending release notes", "Current version: 2.3.0",
                              "lastReleaseNotesVersion: Optional(2.1.0)", "Pending release notes: [2.3.0, 2.2.0]"}));
        log_->clear();
        storeLastVersion({});
        // An empty list of releases does not skip the look at the stored version: its line is
        // still logged, with "nil" for a missing value.
        Zarn::loadPendingReleaseNotes({});
        QVERIFY(log_->messages(LogFlag::info).contains(QStringLiteral("lastReleaseNotesVersion: nil")));
    }

    void unparsableCurrentVersionIsAnAssertion()
    {
        ZarnTest::setShortVersion(QStringLiteral("2.3"));
        QVERIFY(Zarn::loadPendingReleaseNotes(versions({"2.3.0"})).isEmpty());
        Zarn::setReleaseNotesShown(versions({"2.3.0"}));
        const QStringList errors = log_->messages(LogFlag::error, QStringLiteral("PendingReleaseNotes"));
        // One error from loading and one from marking as shown.
        QCOMPARE(errors.size(), 2);
        for (const QString& error : errors) QVERIFY2(error.endsWith(QStringLiteral(": 2.3")), qPrintable(error));
        // The list held a valid 2.3.0, yet nothing was stored: an unparsable current version stops
        // the marking as well.
        QVERIFY(!storedLastVersion().isValid());
    }

    // Marking shown

    void storesTheNewestReleaseAsShown_data()
    {
        QTest::addColumn<QStringList>("releases");
        QTest::addColumn<QString>("stored");
        // The stored version is the highest of the list, here the middle entry, and not the
        // program's own 2.3.0.
        QTest::newRow("newest, whatever the order") << QStringList{"1.0.0", "1.2.0", "1.1.0"} << "1.2.0";
        QTest::newRow("release above its pre-release") << QStringList{"2.3.0-rc.1", "2.3.0"} << "2.3.0";
        // With no release to choose from, the short version set by init() is stored instead.
        QTest::newRow("empty list: the short version") << QStringList{} << "2.3.0";
    }
    void storesTheNewestReleaseAsShown()
    {
        QFETCH(QStringList, releases);
        QFETCH(QString, stored);
        Zarn::setReleaseNotesShown(versions(releases));
        QCOMPARE(storedLastVersion(), QVariant(stored));
        QCOMPARE(log_->count(LogFlag::info, QStringLiteral("Set release notes shown")), 1);
    }

    // The notes

    void shipsNotesUpToItsOwnVersion()
    {
        // The build's own version, as the running program sees it.
        ZarnTest::setShortVersion(Platform::BuildSettings::shortVersion());
        const auto own = SemanticVersion::parse(Platform::BuildSettings::shortVersion());
        QVERIFY(own);
        const QList<SemanticVersion>& releases = ReleaseNotes::shared().allReleases();
        QVERIFY(!releases.isEmpty());
        // The newest notes must be those of the build's own version, so raising the version
        // without adding its notes fails here.
        QCOMPARE(releases.first(), *own);
        // Strictly falling order, which also rules out duplicates. Writing `i + 1 < size` keeps
        // the last pair inside the list.
        for (qsizetype i = 0; i + 1 < releases.size(); ++i) QVERIFY(releases[i] > releases[i + 1]);
        for (const SemanticVersion& version : releases) {
            const auto notes = ReleaseNotes::shared().releaseNotes(version);
            QVERIFY2(notes && !notes->trimmed().isEmpty(), qPrintable(version.toString()));
        }
        // Also the index itself: a version to come would be stored as shown.
        QFile index(QStringLiteral(":/ZarnReleaseNotes/index.txt"));
        QVERIFY(index.open(QIODevice::ReadOnly));
        for (const QString& line : QString::fromUtf8(index.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            const auto listed = SemanticVersion::parse(line.trimmed());
            // Reading a folder can skip lines that are not versions or lie above a ceiling, as
            // readsAFolderOfNotes() shows. Such lines would not turn up in the list checked above,
            // so the raw index is read here.
            QVERIFY2(listed && *listed <= *own, qPrintable(line));
        }
    }

    void readsAFolderOfNotes()
    {
        // The first list becomes the index, the second names the versions that get a file. The
        // index has a line that is no version, a duplicate, an empty line and 1.5.0, which has no
        // file.
        ZarnTest::NotesFolder folder({"3.0.0", "abc", "1.0.0", "2.0.0", "2.0.0", "", "1.5.0"}, {"3.0.0", "1.0.0", "2.0.0"});
        folder.write(QStringLiteral("0.9.0.md"), QStringLiteral("Not listed."));
        const ReleaseNotes limited = ReleaseNotes::fromFolder(folder.path(), SemanticVersion(2, 0, 0));
        // The ceiling itself is included, and 1.5.0 is listed although it has no text. The list
        // comes from the index, not from the files.
        QCOMPARE(texts(limited.allReleases()), QStringList({"2.0.0", "1.5.0", "1.0.0"}));
        QCOMPARE(limited.releaseNotes(SemanticVersion(2, 0, 0)), ZarnTest::NotesFolder::noteText("2.0.0"));
        QCOMPARE(limited.releaseNotes(SemanticVersion(1, 5, 0)), std::nullopt);  // no file
        QCOMPARE(limited.releaseNotes(SemanticVersion(3, 0, 0)), std::nullopt);  // above the ceiling
        QCOMPARE(limited.releaseNotes(SemanticVersion(0, 9, 0)), std::nullopt);  // not listed
        QCOMPARE(log_->count(LogFlag::warning, QStringLiteral("Not a release version: abc")), 1);

        // Without a ceiling 3.0.0 is back, while the duplicate 2.0.0 still appears once.
        const ReleaseNotes all = ReleaseNotes::fromFolder(folder.path(), std::nullopt);
        QCOMPARE(texts(all.allReleases()), QStringList({"3.0.0", "2.0.0", "1.5.0", "1.0.0"}));
        // A folder that does not exist gives an empty list instead of a failure.
        QVERIFY(ReleaseNotes::fromFolder(folder.path() + QStringLiteral("/none"), std::nullopt).allReleases().isEmpty());
    }

    void stateLoadsTheNotesOfTheGivenVersions()
    {
        ZarnTest::NotesFolder folder({"1.0.0", "2.0.0", "3.0.0"}, {"1.0.0", "2.0.0"});
        const ReleaseNotes source = ReleaseNotes::fromFolder(folder.path(), std::nullopt);
        Zarn::ReleaseNotesState state(source);
        QSignalSpy changes(&state, &Zarn::ReleaseNotesState::notesChanged);
        // 3.0.0 is in the index but has no file, so it is passed over. The others keep the order
        // given here, oldest first, and are not sorted.
        state.load(versions({"1.0.0", "3.0.0", "2.0.0"}));
        QCOMPARE(state.notes().size(), 2);
        QCOMPARE(state.notes()[0].version, SemanticVersion(1, 0, 0));
        QCOMPARE(state.notes()[0].content, ZarnTest::NotesFolder::noteText("1.0.0"));
        QCOMPARE(state.notes()[1].version, SemanticVersion(2, 0, 0));
        QCOMPARE(changes.size(), 2);  // one per note; emptying an empty list is no change
        state.load({});
        QVERIFY(state.notes().isEmpty());
        QCOMPARE(changes.size(), 3);
    }

    // The screen

    void firstAppearanceLoadsAndMarksShownOnce()
    {
        ZarnTest::NotesFolder folder({"1.0.0", "1.2.0", "1.1.0"}, {"1.0.0", "1.2.0", "1.1.0"});
        const ReleaseNotes source = ReleaseNotes::fromFolder(folder.path(), std::nullopt);
        // The source does not know 4.0.0, so one note of the two versions is shown.
        Screen screen({"1.0.0", "4.0.0"}, source);
        QVERIFY(screen.view->markdownViews().isEmpty());
        QVERIFY(screen.show());
        QCOMPARE(screen.view->markdownViews().size(), 1);
        QCOMPARE(screen.view->markdownViews()[0]->markdownText(), ZarnTest::NotesFolder::noteText("1.0.0"));
        const auto badges = screen.view->findChildren<Zarn::VersionBadge*>();
        QCOMPARE(badges.size(), 1);
        QCOMPARE(badges[0]->text(), QStringLiteral("1.0.0"));
        // The newest release of the whole source is stored, not one of the versions on the screen:
        // 1.2.0, though 1.0.0 was shown.
        QCOMPARE(storedLastVersion(), QVariant(QStringLiteral("1.2.0")));
        QCOMPARE(screen.view->content()->objectName(), QStringLiteral("releaseNotes.content"));

        // Away and back: nothing reloads or is stored again.
        const auto shownViews = screen.view->markdownViews();
        screen.view->hide();
        // A value the source does not contain: a second marking would replace it with 1.2.0 and be
        // noticed below.
        storeLastVersion(QStringLiteral("0.1.0"));
        QVERIFY(screen.show());
        // These are pointers, so equality means that the very same widgets are still there.
        QCOMPARE(screen.view->markdownViews(), shownViews);
        QCOMPARE(storedLastVersion(), QVariant(QStringLiteral("0.1.0")));
    }

    void noVersionsGiveAnEmptyScreen()
    {
        ZarnTest::NotesFolder folder({"1.0.0"}, {"1.0.0"});
        const ReleaseNotes source = ReleaseNotes::fromFolder(folder.path(), std::nullopt);
        Screen screen({}, source);
        QVERIFY(screen.show());
        QVERIFY(screen.view->markdownViews().isEmpty());
        QVERIFY(screen.view->findChildren<Zarn::VersionBadge*>().isEmpty());
        // Marking as shown does not depend on there being anything to show.
        QCOMPARE(storedLastVersion(), QVariant(QStringLiteral("1.0.0")));
    }

    void closesOnlyAsTheRootOfItsStack()
    {
        ZarnTest::NotesFolder folder({"1.0.0"}, {"1.0.0"});
        const ReleaseNotes source = ReleaseNotes::fromFolder(folder.path(), std::nullopt);
        Screen root({"1.0.0"}, source);
        QVERIFY(root.show());
        // A widget counts as visible only while its window is shown, so both halves of this test
        // show the screen before they ask.
        QVERIFY(root.view->closeButton()->isVisible());
        root.view->closeButton()->click();
        QCOMPARE(root.dismissals, 1);

        // One destination on the path puts this screen above the root, where the close button is
        // hidden.
        Screen pushed({"1.0.0"}, source, {Zarn::NavigationDestination::about()});
        QVERIFY(pushed.show());
        QVERIFY(!pushed.view->closeButton()->isVisible());
    }

    void linksLeaveOnlyForTheBrowserOrTheMailProgram_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("leaves");
        // Whether the refusal is logged: the renderer already took the
        // address of dangerous links, which leaves nothing to refuse.
        QTest::addColumn<bool>("refusalLogged");
        QTest::newRow("https") << "https://example.com/notes" << true << false;
        QTest::newRow("http") << "http://example.com/notes" << true << false;
        QTest::newRow("mailto") << "mailto:team@example.com" << true << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false << false;
        QTest::newRow("file") << "file:///etc/passwd" << false << false;
        // From here on the address gets past the renderer, so it is the screen's own check that
        // refuses it and logs an error. A relative address has no scheme and is refused too.
        QTest::newRow("ftp") << "ftp://example.com/file" << false << true;
        QTest::newRow("own scheme") << "zarn://settings/about" << false << true;
        QTest::newRow("relative") << "notes/next.md" << false << true;
    }
    void linksLeaveOnlyForTheBrowserOrTheMailProgram()
    {
        QFETCH(QString, link);
        QFETCH(bool, leaves);
        QFETCH(bool, refusalLogged);
        // No file is asked for, because the next line writes one whose link is the address under
        // test.
        ZarnTest::NotesFolder folder({"1.0.0"}, {});
        folder.write(QStringLiteral("1.0.0.md"), QStringLiteral("Read [the notes](%1).\n").arg(link));
        const ReleaseNotes source = ReleaseNotes::fromFolder(folder.path(), std::nullopt);
        Screen screen({"1.0.0"}, source);
        QVERIFY(screen.show());
        QCOMPARE(screen.view->markdownViews().size(), 1);
        ZarnTest::clickText(*screen.view->markdownViews()[0], QStringLiteral("the notes"));
        // The address must arrive unchanged and once; for a refused link the opener must not be
        // called.
        QCOMPARE(screen.opener->handedOver, leaves ? QList<QUrl>{QUrl(link)} : QList<QUrl>{});
        QCOMPARE(log_->count(LogFlag::error, QStringLiteral("Refused to open a link")), refusalLogged ? 1 : 0);
    }
};

ZARN_TEST_MAIN(ReleaseNotesTest)
#include "tst_ReleaseNotes.moc"
