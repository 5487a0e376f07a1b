// The interface language preference over the program's own settings file, and
// launches of a probe that applies it the way the program does at start-up.
#include "ZarnKit/Mac/MacLanguagePreference.h"

#include "Platform/UserDefaults.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/ProbeRun.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

using ZarnKit::MacLanguagePreference;
using ZarnTest::ProbeRun;
using ZarnTest::TestEnvironment;

namespace {

// The tests write and read this key directly, past the preference class, so they check what is
// stored as well as what the class reports.
const QString kKey = QStringLiteral("AppleLanguages");
// The list stands in sorted order, which languages() is expected to return, so it serves both as
// an expected result and as the set of languages a preference is built with.
const QStringList kOffered{QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("zh-Hans")};

Platform::UserDefaults& standardDefaults() { return *Platform::UserDefaults::standard(); }

// The settings file is written in the background: each case's writes reach
// its own folder before that folder goes, and a child launched meanwhile
// reads what was chosen.
class SettingsEnvironment : public TestEnvironment {
public:
    // A derived destructor runs before its base's, so the pending writes are flushed while the
    // TestEnvironment part, and with it the settings folder, still exists. Flushing after that
    // point would be too late.
    ~SettingsEnvironment() { Platform::UserDefaults::flushAll(); }
};

// What the suite's file holds once its writer is done.
QByteArray fileBytes(Platform::UserDefaults& suite)
{
    // Without the flush the read could see the file as it was before the last background write. A
    // file that can't be opened gives an empty array, so a missing file and an empty one compare
    // equal.
    suite.flush();
    QFile file(suite.filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A child's system language comes from LANG alone.
QProcessEnvironment withSystemLanguage(QProcessEnvironment environment, const QString& lang)
{
    // These variables take precedence over LANG, so one inherited from the developer's shell would
    // otherwise decide the child's language or part of its locale. The environment is taken by
    // value, so the caller's copy stays as it was.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LC_NUMERIC", "LC_TIME"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LANG"), lang);
    return environment;
}

// ZARN_LANGUAGE_PROBE has to be defined as a quoted string, since QStringLiteral accepts only a
// literal.
ProbeRun runLanguageProbe(const QStringList& arguments, const QProcessEnvironment& environment)
{
    return ZarnTest::runProbe(QStringLiteral(ZARN_LANGUAGE_PROBE), arguments, environment);
}

}  // namespace

// Qt Test runs each "_data" slot first and then calls the slot of the same name once per row. Each
// row makes its own SettingsEnvironment before it touches the settings, and declares it ahead of
// the preference, so that the preference is destroyed first and the flush comes last.
class LanguagePreferenceTest : public QObject {
    Q_OBJECT

private slots:
    void languagesDropBaseAndRepeatsInOrder_data()
    {
        QTest::addColumn<QStringList>("localizations");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("bundle with Base") << QStringList{"Base", "en", "de", "zh-Hans"} << kOffered;
        // Dropping "Base" and the second "en" and "de" leaves zh-Hans, en, de, and sorting turns
        // that into de, en, zh-Hans.
        QTest::newRow("repeats and disorder") << QStringList{"zh-Hans", "en", "de", "en", "Base", "de"} << kOffered;
        QTest::newRow("source language only") << QStringList{"en"} << QStringList{"en"};
        // "Base" is not a language, so a bundle with nothing else offers an empty list, with no
        // fallback to "en".
        QTest::newRow("nothing") << QStringList{"Base"} << QStringList{};
    }

    void languagesDropBaseAndRepeatsInOrder()
    {
        QFETCH(QStringList, localizations);
        QFETCH(QStringList, expected);
        SettingsEnvironment environment;
        QCOMPARE(MacLanguagePreference(standardDefaults(), localizations).languages(), expected);
    }

    void languagesComeFromTheShippedTranslations_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("expected");
        // English is the source language and needs no translation file, so an empty folder still
        // offers it.
        QTest::newRow("none") << QStringList{} << QStringList{"en"};
        QTest::newRow("codes, a script written with _")
            << QStringList{"zarn_zh_Hans.qm", "zarn_de.qm"} << kOffered;
        // Only zarn_de.qm adds a language here. The .ts file has the wrong suffix, qtbase_it.qm
        // the wrong prefix and zarn_.qm no code, zarn_en.qm repeats the English that is there
        // anyway, and "Base" is never offered.
        QTest::newRow("other files left out")
            << QStringList{"zarn_de.qm", "zarn_fr.ts", "qtbase_it.qm", "zarn_.qm", "zarn_en.qm", "zarn_Base.qm"}
            << QStringList{"de", "en"};
    }

    void languagesComeFromTheShippedTranslations()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, expected);
        SettingsEnvironment environment;
        const QString directory = environment.root() + QStringLiteral("/i18n");
        QVERIFY(QDir().mkpath(directory));
        // The files are created empty, so the rows hold only as long as the folder is searched by
        // file name and the contents are not looked at.
        for (const QString& name : files) {
            QFile file(directory + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const MacLanguagePreference preference(standardDefaults(), MacLanguagePreference::shippedLocalizations(directory));
        QCOMPARE(preference.languages(), expected);
    }

    void storedValueGivesTheLaunchSelection_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        // An invalid QVariant stands for "no key": the test then skips the write. An empty
        // expected text means that the system's language is followed.
        QTest::newRow("no key") << QVariant() << QString();
        QTest::newRow("one code") << QVariant(QVariantList{"de"}) << QStringLiteral("de");
        QTest::newRow("first of several") << QVariant(QVariantList{"fr", "en"}) << QStringLiteral("fr");
        // The stored code need not be offered; select() is what checks it.
        QTest::newRow("code not offered") << QVariant(QVariantList{"pt-BR"}) << QStringLiteral("pt-BR");
        QTest::newRow("empty list") << QVariant(QVariantList{}) << QString();
        QTest::newRow("a text, not a list") << QVariant(QStringLiteral("de")) << QString();
        QTest::newRow("a map") << QVariant(QVariantMap{{"de", true}}) << QString();
        QTest::newRow("list of numbers") << QVariant(QVariantList{1, 2}) << QString();
        // One element that is not text voids the whole list. Code that merely took the first
        // element would return "de" here and fail the row.
        QTest::newRow("text then number") << QVariant(QVariantList{"de", 2}) << QString();
        QTest::newRow("list in a list") << QVariant(QVariantList{QVariantList{"de"}}) << QString();
    }

    void storedValueGivesTheLaunchSelection()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        SettingsEnvironment environment;
        if (stored.isValid()) QVERIFY(standardDefaults().set(kKey, stored));

        // The preference is built only after the value is stored, as a program finds it at
        // start-up. Before any select() call the selection equals the launch selection, so no
        // restart is due.
        const MacLanguagePreference preference(standardDefaults(), kOffered);
        QCOMPARE(preference.launchSelection(), expected);
        QCOMPARE(preference.selection(), expected);
        QVERIFY(!preference.requiresRestart());
    }

    // Each row starts from a stored value, selects the codes in turn and
    // checks what is in force and on disk afterwards.
    void selectStoresTheChoice_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QVariant>("storedAfter");
        QTest::addColumn<bool>("requiresRestart");
        QTest::addColumn<int>("changes");

        const QVariant german(QVariantList{"de"});
        // Qt Test stores a bare "de" as a QString, which fits the QString column, whereas the
        // stored values must be wrapped in a QVariant explicitly.
        QTest::newRow("choose a language") << QVariant() << QStringList{"de"} << "de" << german << true << 1;
        // Choosing "" removes the key instead of storing an empty list. The launch selection was
        // "" as well, so after two changes no restart is needed.
        QTest::newRow("back to the system removes the key")
            << QVariant() << QStringList{"de", ""} << "" << QVariant() << false << 2;
        QTest::newRow("same code twice is one change") << QVariant() << QStringList{"de", "de"} << "de" << german << true << 1;
        // The process started with "de" and now has "", so a restart is due although the key is
        // gone. The comparison is with the choice at launch, not with whether something is stored.
        QTest::newRow("follow the system at a chosen launch")
            << german << QStringList{""} << "" << QVariant() << true << 1;
        QTest::newRow("back to the launch choice") << german << QStringList{"", "de"} << "de" << german << false << 2;
        QTest::newRow("another language") << german << QStringList{"zh-Hans"} << "zh-Hans"
                                          << QVariant(QVariantList{"zh-Hans"}) << true << 1;
        // Codes are matched exactly: neither "DE" nor "de-DE" equals the offered "de", so both
        // calls are ignored and the change count stays 0.
        QTest::newRow("exact text only") << german << QStringList{"DE", "de-DE"} << "de" << german << false << 0;
    }

    void selectStoresTheChoice()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, choices);
        QFETCH(QString, selection);
        QFETCH(QVariant, storedAfter);
        QFETCH(bool, requiresRestart);
        QFETCH(int, changes);
        SettingsEnvironment environment;
        if (stored.isValid()) QVERIFY(standardDefaults().set(kKey, stored));

        MacLanguagePreference preference(standardDefaults(), kOffered);
        // The spy has to be connected before the first select(), or early changes would be missing
        // from the count.
        QSignalSpy changed(&preference, &MacLanguagePreference::selectionChanged);
        for (const QString& code : choices) preference.select(code);

        QCOMPARE(preference.selection(), selection);
        QCOMPARE(preference.requiresRestart(), requiresRestart);
        QCOMPARE(changed.count(), changes);
        // The guard is needed because last() must not be called on an empty list, and the "exact
        // text only" row emits no signal.
        if (changes > 0) QCOMPARE(changed.last().at(0).toString(), selection);
        QCOMPARE(standardDefaults().object(kKey), storedAfter);
        // The key itself must be gone when nothing is chosen. Comparing object() alone would not
        // tell a missing key from one that is present but reads back as an invalid value.
        QCOMPARE(standardDefaults().contains(kKey), storedAfter.isValid());
    }

    void unknownCodeChangesAndWritesNothing_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("following the system") << QVariant();
        QTest::newRow("chosen") << QVariant(QVariantList{"de"});
    }

    void unknownCodeChangesAndWritesNothing()
    {
        QFETCH(QVariant, stored);
        SettingsEnvironment environment;
        if (stored.isValid()) QVERIFY(standardDefaults().set(kKey, stored));
        // The bytes are taken after the row's own write has been flushed. Otherwise that write
        // could land later and look like one made by select().
        const QByteArray before = fileBytes(standardDefaults());

        MacLanguagePreference preference(standardDefaults(), kOffered);
        // This is "" in the first row and "de" in the second, so a refused code is checked both
        // with and without an earlier choice.
        const QString launch = preference.selection();
        QSignalSpy changed(&preference, &MacLanguagePreference::selectionChanged);
        preference.select(QStringLiteral("fr"));
        preference.select(QStringLiteral("Base"));

        QCOMPARE(preference.selection(), launch);
        QVERIFY(!preference.requiresRestart());
        QCOMPARE(changed.count(), 0);
        // Comparing the bytes of the file also catches a write to some other key, which a look at
        // the language key alone would miss.
        QCOMPARE(fileBytes(standardDefaults()), before);
    }

    void unreadableTranslationIsReported()
    {
        SettingsEnvironment environment;
        const QString directory = environment.root() + QStringLiteral("/i18n");
        QVERIFY(QDir().mkpath(directory));
        // The file's name is enough to make "de" an offered language, while its contents can't be
        // loaded as a translation. The chosen language therefore still reads "de" and only
        // applyToProcess() reports the failure.
        QFile broken(directory + QStringLiteral("/zarn_de.qm"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        QVERIFY(broken.write("not a translation") > 0);
        // Closing the file writes out QFile's buffer, so the bytes are on disk before the
        // translation is loaded.
        broken.close();
        QVERIFY(standardDefaults().set(kKey, QVariantList{"de"}));

        const MacLanguagePreference preference(standardDefaults(), MacLanguagePreference::shippedLocalizations(directory));
        QCOMPARE(preference.interfaceLanguage(), QStringLiteral("de"));
        const bool loaded = preference.applyToProcess(*QCoreApplication::instance(), directory);
        // The default locale belongs to the whole process. It is put back before the result is
        // checked, because a failing QVERIFY returns at once and would leave a changed locale to
        // the cases that follow.
        QLocale::setDefault(QLocale::system());
        QVERIFY(!loaded);
    }

    // The choice is made in one process and read at the launch of another,
    // both ways round.
    void choiceReachesTheNextLaunch()
    {
        SettingsEnvironment environment;
        // The child's system language is not German, so a German choice it reports can't be taken
        // from LANG.
        const QProcessEnvironment child = withSystemLanguage(environment.processEnvironment(), QStringLiteral("C.UTF-8"));
        {
            MacLanguagePreference preference(standardDefaults(), {"en", "de"});
            preference.select(QStringLiteral("de"));
        }
        // The child reads the settings file, so the choice has to be on disk before it is
        // launched.
        QVERIFY(standardDefaults().flush());
        const ProbeRun launch = runLanguageProbe({QStringLiteral("launch")}, child);
        QVERIFY2(launch.finished && launch.exitCode == 0, launch.standardError.constData());
        QCOMPARE(launch.report.value(QStringLiteral("launchSelection")).toString(), QStringLiteral("de"));

        // The empty argument selects the system's language. The child started with "de", so its
        // report must say that a restart is due.
        const ProbeRun select = runLanguageProbe({QStringLiteral("select"), QString()}, child);
        QVERIFY2(select.finished && select.exitCode == 0, select.standardError.constData());
        QCOMPARE(select.report.value(QStringLiteral("requiresRestart")).toBool(), true);
        // The key was removed by another process. Synchronizing brings that change into this
        // process's view of the settings before it is checked.
        QVERIFY(standardDefaults().synchronize());
        QVERIFY(!standardDefaults().contains(kKey));
        QCOMPARE(MacLanguagePreference(standardDefaults(), {"en", "de"}).launchSelection(), QString());
    }

    void launchAppliesTheLanguage_data()
    {
        QTest::addColumn<QString>("stored");  // written by a first launch; empty: nothing
        QTest::addColumn<QString>("lang");    // the system's language
        QTest::addColumn<QString>("interfaceLanguage");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");

        const QString english = QStringLiteral("Probe text");
        const QString german = QStringLiteral("Probetext");
        QTest::newRow("system English") << "" << "C.UTF-8" << "en" << "C" << english;
        QTest::newRow("system German") << "" << "de_DE.UTF-8" << "de" << "de_DE" << german;
        QTest::newRow("German chosen") << "de" << "C.UTF-8" << "de" << "de_DE" << german;
        // A chosen language that matches the system's keeps the system's locale: de_AT stays
        // de_AT. On the C locale of the row above there is no German region to keep, so "de" gives
        // de_DE.
        QTest::newRow("German chosen keeps the system's region") << "de" << "de_AT.UTF-8" << "de" << "de_AT" << german;
        // The system's region belongs to German and is not carried over to English, so the locale
        // becomes en_US and not en_DE.
        QTest::newRow("English chosen on a German system") << "en" << "de_DE.UTF-8" << "en" << "en_US" << english;
    }

    void launchAppliesTheLanguage()
    {
        QFETCH(QString, stored);
        QFETCH(QString, lang);
        QFETCH(QString, interfaceLanguage);
        QFETCH(QString, locale);
        QFETCH(QString, text);
        SettingsEnvironment environment;
        const QProcessEnvironment child = withSystemLanguage(environment.processEnvironment(), lang);
        // The choice is made by a process of its own, so the launch below can learn of it only
        // through the settings file. With nothing stored this step is skipped and the system's
        // language decides.
        if (!stored.isEmpty()) {
            const ProbeRun select = runLanguageProbe({QStringLiteral("select"), stored}, child);
            QVERIFY2(select.finished && select.exitCode == 0, select.standardError.constData());
            QCOMPARE(select.report.value(QStringLiteral("selection")).toString(), stored);
        }

        const ProbeRun launch = runLanguageProbe({QStringLiteral("launch")}, child);
        QVERIFY2(launch.finished && launch.exitCode == 0, launch.standardError.constData());
        const QJsonObject& report = launch.report;
        QCOMPARE(report.value(QStringLiteral("languages")).toArray(), QJsonArray({"de", "en"}));
        QCOMPARE(report.value(QStringLiteral("launchSelection")).toString(), stored);
        QCOMPARE(report.value(QStringLiteral("interfaceLanguage")).toString(), interfaceLanguage);
        // This holds for the English rows too: running in the source language counts as loaded.
        QVERIFY(report.value(QStringLiteral("loaded")).toBool());
        QCOMPARE(report.value(QStringLiteral("locale")).toString(), locale);
        QCOMPARE(report.value(QStringLiteral("text")).toString(), text);
    }
};

// The main function must create a QCoreApplication, because unreadableTranslationIsReported()
// dereferences its instance. The .moc file is included below because a class with Q_OBJECT is
// defined in this source file.
ZARN_TEST_GUILESS_MAIN(LanguagePreferenceTest)
#include "tst_LanguagePreference.moc"
