// The interface-language section under the offscreen platform: the picker's
// choices, what a choice stores and sends, the restart question, and the
// relaunch over this session's bus: the bus name is given up before the new
// process starts and taken back when it cannot start.
#include "Zarn/Settings/MacAppearanceLanguageSection.h"
#include "Zarn/Settings/MacAppearanceLanguageSectionModel.h"
#include "Zarn/Shell/ApplicationRelauncher.h"

#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "ZarnKit/AppConfig.h"
#include "ZarnKit/Mac/MacLanguagePreference.h"

#include "Velmora/App.h"

#include "AnalyticsCollectorRoutes.h"
#include "CatalogueServer.h"

#include "tests/support/AnalyticsResource.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/TestEnvironment.h"

#include "Platform/AnalyticsService.h"
#include "Platform/Keychain.h"
#include "Platform/SingleInstance.h"
#include "Platform/UserDefaults.h"

#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <memory>

using Zarn::ApplicationRelauncher;
using Zarn::MacAppearanceLanguageSection;
using Zarn::MacAppearanceLanguageSectionModel;
using ZarnKit::MacLanguagePreference;

namespace {

// The defaults key a choice is stored under, as a list holding one code. Following the system is
// stored as no key at all, so the tests check contains() as well as the value.
const QString kKey = QStringLiteral("AppleLanguages");
// Out of order, with "en" twice and the entry "Base", which is no language. The picker has to turn
// these six into four rows: de, en, fr, zz.
const QStringList kLocalizations{"Base", "fr", "en", "de", "zz", "en"};
// The bus name the two relaunch tests claim, give up and look up again.
const QString kApplicationId = QStringLiteral("com.tavelorn.zarn.relaunch-test");

// One launch: a fresh home whose settings hold `launchLanguage` (none when
// empty), the preference read from them, and the section over it.
struct Launch {
    // The order of the members matters. They are built from the top down, so the environment is in
    // place before the defaults are fetched, and destroyed from the bottom up, so the section goes
    // before the model it was built on, and the model before the preference.
    ZarnTest::TestEnvironment environment;
    Platform::UserDefaults& defaults = *Platform::UserDefaults::standard();
    std::unique_ptr<MacLanguagePreference> preference;
    std::unique_ptr<MacAppearanceLanguageSectionModel> model;
    std::unique_ptr<MacAppearanceLanguageSection> section;

    // Without a relaunch function the model gets an empty one, which is enough for tests that
    // never press a restart button.
    explicit Launch(const QString& launchLanguage, MacAppearanceLanguageSectionModel::Relaunch relaunch = {})
    {
        // Stored before the preference is built, so that it counts as the language this launch
        // started with. Restart questions are measured against it.
        if (!launchLanguage.isEmpty()) defaults.set(kKey, QStringList{launchLanguage});
        preference = std::make_unique<MacLanguagePreference>(defaults, kLocalizations);
        model = std::make_unique<MacAppearanceLanguageSectionModel>(*preference, std::move(relaunch));
        section = std::make_unique<MacAppearanceLanguageSection>(*model);
        section->show();
    }

    // Chooses a row as a user would. The code must be one the picker offers; the empty code stands
    // for "Follow System".
    void pick(const QString& code) const
    {
        QComboBox* picker = section->languagePicker();
        const int index = picker->findData(code);
        QVERIFY(index >= 0);
        picker->setCurrentIndex(index);
        // Qt emits activated() for a user's choice but not for setCurrentIndex(), so the signal is
        // sent by hand. With the index change alone, a section that listens for activated() would
        // store and send nothing.
        emit picker->activated(index);
    }
};

// The texts of the rows in order. A divider counts as a row with an empty text, so it shows up in
// the list as "".
QStringList itemsOf(const QComboBox* picker)
{
    QStringList items;
    for (int i = 0; i < picker->count(); ++i) items << picker->itemText(i);
    return items;
}

// Dereferenced without a check: initTestCase() has already made sure that the session bus is
// connected.
QDBusConnectionInterface& bus() { return *QDBusConnection::sessionBus().interface(); }
// Compares the owner's unique bus name with that of this connection, so a name held by another
// process does not count. If nobody owns the name the reply is an error, its value is an empty
// string and the result is false.
bool ownsName() { return bus().serviceOwner(kApplicationId).value() == QDBusConnection::sessionBus().baseService(); }

}  // namespace

// Analytics and the collecting server are set up once for the whole run, while a test that needs
// the section builds its own Launch with a fresh home. What ties the tests together is the
// server's record of requests, which init() empties before each one.
class MacAppearanceLanguageSectionTest : public QObject {
    Q_OBJECT

    ZarnTest::TestEnvironment appEnvironment_;
    // Receives the analytics events the section's choices cause. Made in initTestCase(), used by
    // init() and languageEvents().
    std::unique_ptr<ZarnTesting::CatalogueServer> server_;

    // The "language" of every "mac_language" event, once `count` have arrived.
    QStringList languageEvents(qsizetype count)
    {
        // The result of the wait is dropped on purpose: after a timeout the events found so far
        // are returned, and the caller's comparison shows which are missing.
        QStringList languages;
        (void)QTest::qWaitFor([&] {
            // The predicate runs again and again and reads the whole record each time. Without
            // clearing, one event would be counted once for each poll.
            languages.clear();
            for (const QJsonObject& event : ZarnTesting::collectedAnalyticsEvents(*server_)) {
                if (event.value(QStringLiteral("name")).toString() == u"mac_language")
                    languages << event.value(QStringLiteral("params")).toObject().value(QStringLiteral("language")).toString();
            }
            // At least `count`, not exactly: a surplus event ends the wait too and then fails the
            // caller's comparison, rather than running into the timeout.
            return languages.size() >= count;
        }, 20000);
        return languages;
    }

private slots:
    // The order counts: the keychain backend before the app's setup, the running server before the
    // resource that holds its address, and that resource before the analytics setup. A failure
    // here keeps QTest from running the test functions.
    void initTestCase()
    {
        // Keeps the run's secrets in memory, so that it neither needs nor changes the user's own
        // keychain.
        Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
        Velmora::App::shared().setup(std::make_shared<ZarnKit::MainAppConfig>());
        server_ = std::make_unique<ZarnTesting::CatalogueServer>(QByteArray("language-section-test-secret"));
        server_->start();
        // Placed under the class's environment, not a Launch's, because it has to last for the
        // whole run.
        QVERIFY(ZarnTest::installAnalyticsResource(
            appEnvironment_.root() + QStringLiteral("/resources"),
            server_->serverURL().toString() + QString::fromLatin1(ZarnTesting::kAnalyticsCollectorPath)));
        ZarnKit::ZarnAnalytics::setup();
        // The relaunch tests claim and look up a bus name; without a session bus they would fail
        // later and less clearly.
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void init()
    {
        // The events of the test before have arrived; none arrives later.
        QVERIFY(QTest::qWaitFor([] { return Platform::AnalyticsService::shared().queuedEventCount() == 0; }, 20000));
        // Cleared only after the queue has drained. The other way round, an event of the last test
        // could arrive after the clearing and be counted as a pick of the next.
        server_->clearRequests();
    }

    // The rows cover three outcomes: a name known for the code, the language's name with the
    // region in brackets, and the code itself where no name is found.
    void languageNames_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("German") << "de" << "Deutsch";
        QTest::newRow("French") << "fr" << "français";
        // Qt takes a plain "en" for the United States and would name it "American English"; the
        // picker offers the language without a region.
        QTest::newRow("English, not its American form") << "en" << "English";
        QTest::newRow("a region Qt names") << "en-GB" << "British English";
        QTest::newRow("a region Qt does not name") << "pt-BR" << "português (Brasil)";
        QTest::newRow("no name known") << "zz" << "zz";
        QTest::newRow("not a code") << "?!" << "?!";
    }

    void languageNames()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QCOMPARE(MacAppearanceLanguageSectionModel::languageName(code), name);
    }

    // "Follow System", a divider, the shipped languages by their own names;
    // never "Base".
    void pickerOffersTheShippedLanguages()
    {
        Launch launch{QString()};
        QComboBox* picker = launch.section->languagePicker();
        QCOMPARE(picker->objectName(), QStringLiteral("appearance.language"));
        // Six localizations give six rows by another route: "Base" is dropped and the second "en"
        // merged, which leaves four languages, and "Follow System" and the divider come on top.
        QCOMPARE(itemsOf(picker), (QStringList{"Follow System", "", "Deutsch", "English", "français", "zz"}));
        QCOMPARE(picker->itemData(0).toString(), QString());
        // Index 2 is the first language, since the divider takes index 1.
        QCOMPARE(picker->itemData(2).toString(), QStringLiteral("de"));
        QCOMPARE(picker->currentIndex(), 0);
        QVERIFY(!launch.section->restartButton()->isVisible());
        QVERIFY(!launch.section->restartPrompt());
    }

    // The last pick decides: it is what stays stored, and the restart question appears only if it
    // differs from the launch language. Launched with "de" and picking "fr" then "en", "en" is
    // stored and the question asked; launched with none and picking "fr" then "", the key is gone
    // and nothing is asked.
    void choosing_data()
    {
        QTest::addColumn<QString>("launchLanguage");
        QTest::addColumn<QStringList>("picks");
        // Empty: no "AppleLanguages" at all.
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<bool>("asks");
        QTest::newRow("a language after the system's") << "" << QStringList{"de"} << QStringList{"de"} << true;
        QTest::newRow("the system's after a language") << "de" << QStringList{""} << QStringList{} << true;
        QTest::newRow("the launch language again") << "de" << QStringList{"de"} << QStringList{"de"} << false;
        QTest::newRow("back to the launch choice") << "" << QStringList{"fr", ""} << QStringList{} << false;
        QTest::newRow("one language after another") << "de" << QStringList{"fr", "en"} << QStringList{"en"} << true;
    }

    void choosing()
    {
        QFETCH(QString, launchLanguage);
        QFETCH(QStringList, picks);
        QFETCH(QStringList, stored);
        QFETCH(bool, asks);
        Launch launch(launchLanguage);
        for (const QString& code : picks) {
            // The question of an earlier pick is answered "Later".
            if (QMessageBox* prompt = launch.section->restartPrompt()) prompt->reject();
            launch.pick(code);
        }

        // Checked apart from the value, because a missing key and a stored empty list both read as
        // an empty string list.
        QCOMPARE(launch.defaults.contains(kKey), !stored.isEmpty());
        QCOMPARE(launch.defaults.object(kKey).toStringList(), stored);
        QCOMPARE(launch.section->languagePicker()->currentData().toString(), picks.back());
        // The model's flag, the restart row and the message box have to agree. They do so here
        // because the last pick's question is still unanswered; after "Later" only the row stays.
        QCOMPARE(launch.model->showRestartPrompt(), asks);
        QCOMPARE(launch.section->restartButton()->isVisible(), asks);
        QCOMPARE(launch.section->restartPrompt() != nullptr, asks);
        if (asks) {
            QMessageBox* prompt = launch.section->restartPrompt();
            QCOMPARE(prompt->text(), QStringLiteral("Restart Zarn?"));
            QCOMPARE(prompt->informativeText(), QStringLiteral("Language changes take effect when you reopen Zarn."));
            QStringList buttons;
            for (QAbstractButton* button : prompt->buttons()) buttons << button->text();
            // The order of a message box's buttons is not what is tested, so both sides are
            // compared sorted.
            buttons.sort();
            QCOMPARE(buttons, (QStringList{"Later", "Restart Now"}));
        }

        // Every pick is sent, the system's as "system".
        QStringList expected;
        for (const QString& code : picks) expected << (code.isEmpty() ? QStringLiteral("system") : code);
        // Picks that change nothing count too: launched with "de" and picking "de" still sends one
        // "de".
        QCOMPARE(languageEvents(picks.size()), expected);
    }

    // "Later" closes the question and keeps the row; a section opened again
    // shows the row at once, without asking.
    void laterKeepsTheRestartRow()
    {
        Launch launch{QString()};
        launch.pick(QStringLiteral("de"));
        QMessageBox* prompt = launch.section->restartPrompt();
        QVERIFY(prompt);
        // Found by its text, as the box offers its buttons only as a list.
        QPushButton* later = nullptr;
        for (QAbstractButton* button : prompt->buttons())
            if (button->text() == u"Later") later = qobject_cast<QPushButton*>(button);
        QVERIFY(later);
        later->click();
        // Retried because the box need not be gone when click() returns.
        QTRY_VERIFY(!launch.section->restartPrompt());
        QVERIFY(!launch.model->showRestartPrompt());
        QVERIFY(launch.section->restartButton()->isVisible());

        // A second model over the same preference, as when the settings are opened again in one
        // launch. The pending change must therefore come from the preference, while the question
        // belongs to the model that saw the pick.
        MacAppearanceLanguageSectionModel reopened(*launch.preference, {});
        MacAppearanceLanguageSection section(reopened);
        section.show();
        QVERIFY(section.restartButton()->isVisible());
        QVERIFY(!section.restartPrompt());
    }

    // The new process starts after this one has given its bus name up; then
    // this one quits and the controls stay disabled.
    void relaunchHandsTheBusNameOver()
    {
        Platform::SingleInstance instance(kApplicationId);
        QCOMPARE(instance.claim({}), Platform::SingleInstance::Role::primary);
        QVERIFY(ownsName());

        QStringList started;
        // Has to be sampled inside the start function. After the relaunch it could no longer be
        // told whether the name was free before the start or only later.
        bool nameFreeAtStart = false;
        int quits = 0;
        // The start and quit functions are replaced, so no process is started and the test does
        // not quit. The relauncher is declared before the Launch, whose lambda refers to it, and
        // so outlives it.
        ApplicationRelauncher relauncher(
            instance,
            [&](const QString& program, const QStringList& arguments, QString&) {
                nameFreeAtStart = !bus().isServiceRegistered(kApplicationId).value();
                started << program << arguments;
                // Reports a successful start, which lets the relauncher go on to quit.
                return true;
            },
            [&] { ++quits; }, QStringLiteral("/opt/zarn/bin/zarn"));
        Launch launch(QString{}, [&](QString& error) { return relauncher.relaunch(error); });
        launch.pick(QStringLiteral("de"));

        QPushButton* restart = nullptr;
        for (QAbstractButton* button : launch.section->restartPrompt()->buttons())
            if (button->text() == u"Restart Now") restart = qobject_cast<QPushButton*>(button);
        restart->click();
        // Checked right after the click, before the event loop runs: the controls must be locked
        // from the first moment, or a second click could ask for another relaunch.
        QVERIFY(launch.model->isRestarting());
        QVERIFY(!launch.section->languagePicker()->isEnabled());
        QVERIFY(!launch.section->restartButton()->isEnabled());
        QTRY_COMPARE(quits, 1);

        // The program alone: the relaunch passes no arguments.
        QCOMPARE(started, QStringList{"/opt/zarn/bin/zarn"});
        QVERIFY(nameFreeAtStart);
        // Still set after the quit was asked for. The process is on its way out, so the controls
        // must not come back.
        QVERIFY(launch.model->isRestarting());
        QVERIFY(!launch.model->showRestartFailure());
        QVERIFY(!launch.section->restartFailureAlert());
    }

    // A program that cannot start: the alert, the bus name this process's
    // again, and the controls working.
    void failedRelaunchKeepsRunning()
    {
        Platform::SingleInstance instance(kApplicationId);
        QCOMPARE(instance.claim({}), Platform::SingleInstance::Role::primary);
        int quits = 0;
        // The real start function, given a path under the test's own root where no program lies,
        // so the start fails as it would for a missing file.
        ApplicationRelauncher relauncher(instance, &ApplicationRelauncher::startDetached, [&] { ++quits; },
                                         appEnvironment_.root() + QStringLiteral("/no-such-zarn"));
        Launch launch(QStringLiteral("de"), [&](QString& error) { return relauncher.relaunch(error); });
        launch.pick(QString());
        // The question is put off first, so that this relaunch goes through the row's button; the
        // test before uses the box's.
        launch.section->restartPrompt()->reject();
        QTRY_VERIFY(!launch.section->restartPrompt());

        // wait() needs a signal that comes after it is called, so the failure has to be announced
        // from the event loop, not from within click().
        QSignalSpy failed(launch.model.get(), &MacAppearanceLanguageSectionModel::showRestartFailureChanged);
        launch.section->restartButton()->click();
        QVERIFY(failed.wait());
        QMessageBox* alert = launch.section->restartFailureAlert();
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Unable to Restart Zarn"));
        QCOMPARE(alert->informativeText(), QStringLiteral("Please quit and reopen Zarn to apply the language change."));
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(alert->buttons().front()->text(), QStringLiteral("OK"));
        QCOMPARE(quits, 0);
        // The name was claimed before the attempt and must be held again now, or another launch
        // could take itself for the primary one.
        QVERIFY(ownsName());
        QVERIFY(!launch.model->isRestarting());
        QVERIFY(launch.section->languagePicker()->isEnabled());
        QVERIFY(launch.section->restartButton()->isEnabled());

        alert->buttons().front()->click();
        QTRY_VERIFY(!launch.section->restartFailureAlert());
        // Closing the alert has to clear the model's flag as well, or the two would disagree.
        QVERIFY(!launch.model->showRestartFailure());
        // The choice stays for the next start.
        QVERIFY(!launch.defaults.contains(kKey));
        // The process still runs in its launch language "de" while the stored choice is the
        // system's, so the restart is still due.
        QVERIFY(launch.section->restartButton()->isVisible());
    }
};

ZARN_TEST_MAIN(MacAppearanceLanguageSectionTest)
#include "tst_MacAppearanceLanguageSection.moc"
