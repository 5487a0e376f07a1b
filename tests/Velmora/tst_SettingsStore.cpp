// The configuration, the environment facts and the settings store inside one
// process, with the in-memory keychain.
#include "Velmora/App.h"
#include "Velmora/EnvSettingsEntry.h"
#include "Velmora/Logging/Logging.h"
#include "Velmora/PersistStore.h"
#include "ZarnKit/AppConfig.h"
#include "ZarnKit/SettingsEntries.h"

#include "Platform/Bundle.h"
#include "Platform/Log/LogRegistry.h"
#include "Platform/StartUpWork.h"
#include "Platform/UserDefaults.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QLocale>
#include <QThreadPool>
#include <QtTest>

#include <algorithm>

using namespace Velmora;
using ZarnKit::ZarnFeaturePromotionEntry;
using ZarnKit::ZarnUserSettingsEntry;

namespace {
// The configuration handed to setup() by the cases. They change the public fields beforehand; what
// is not overridden here comes from the base class.
class TestConfig : public ZarnKit::BaseAppConfig {
public:
    QString group = QStringLiteral("group.com.tavelorn.zarn");
    // Unset means no shared log directory, the answer the real configurations give too.
    std::optional<QString> logDirectory;
    QString appGroupIdentifier() const override { return group; }
    std::optional<QString> sharedLogDirectory() const override { return logDirectory; }
};

// A keychain that fails every call, as a locked or missing keyring does.
class FailingKeychain : public Platform::KeychainBackend {
public:
    std::optional<QByteArray> read(const QString&, const QString&) override { fail(); }
    void write(const QString&, const QString&, const QByteArray&, bool) override { fail(); }
    void remove(const QString&, const QString&) override { fail(); }
    void removeAll(const QString&) override { fail(); }

private:
    // Marked noreturn so that read(), which has a return type, needs no return statement. It
    // throws instead of giving an empty result, because a fault and a missing key are different
    // outcomes for the store.
    [[noreturn]] static void fail() { throw Platform::KeychainError(QStringLiteral("the collection is locked")); }
};

// Lines of the log files in a directory, in the manager's order. Empty parts are skipped, so a
// closing newline does not count as a line.
QStringList linesIn(const QString& directory)
{
    QStringList lines;
    for (const QString& path : Platform::LogFileManager(directory).sortedLogFilePaths())
        lines += ZarnTest::readTextFile(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines;
}
}  // namespace

class SettingsStoreTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Built anew for each case, so settings and log folders from an earlier one do not show
        // through.
        environment_ = std::make_unique<ZarnTest::TestEnvironment>();
        // An in-memory backend replaces the keychain of the session, and a new one per case means
        // no stored item carries over. It has to be in place before a case calls setup().
        Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
        Platform::LogRegistry::shared().removeAllForTesting();
    }

    // What a set-up started in the background (the device identifier, the
    // settings write it makes) ends inside the case that started it, before
    // its folders go.
    void cleanup()
    {
        // The pool must be idle before the flush, since a job still running could write settings
        // after it, and the folders may go only once both are done.
        QThreadPool::globalInstance()->waitForDone();
        Platform::UserDefaults::flushAll();
        environment_.reset();
    }

    void configurationsGiveTheSameValues()
    {
        const ZarnKit::MainAppConfig main;
        const ZarnKit::ExtensionAppConfig extension;
        // Going through base pointers checks the virtual answers that the rest of the program
        // gets.
        const Velmora::AppConfig* configs[] = {&main, &extension};
        for (const auto* config : configs) {
            QCOMPARE(config->isDebug(), false);
            QCOMPARE(config->appGroupIdentifier(), QStringLiteral("group.com.tavelorn.zarn"));
            QCOMPARE(config->keychainService(), QStringLiteral("me.pelvox.Zarn"));
            QVERIFY(config->keychainAccessGroupIdentifier().endsWith(QStringLiteral(".me.pelvox.Zarn")));
            // The group must have something in front of the suffix. What that prefix is stays
            // unchecked here; the comparison after the loop only demands that both configurations
            // agree on the whole string.
            QVERIFY(config->keychainAccessGroupIdentifier().size() > QStringLiteral(".me.pelvox.Zarn").size());
            QCOMPARE(config->sharedLogDirectory(), std::optional<QString>());
            QCOMPARE(config->doNotReuseLogFiles(), false);
        }
        QCOMPARE(main.keychainAccessGroupIdentifier(), extension.keychainAccessGroupIdentifier());
    }

    void setUpBuildsTheEnvironmentFromTheConfiguration()
    {
        auto config = std::make_shared<TestConfig>();
        // Has to be set before setup(), which creates the folder and attaches the file logger; the
        // case itself does not create it.
        config->logDirectory = environment_->root() + QStringLiteral("/chosen-logs");
        App::shared().setup(config);
        const auto env = App::shared().env();
        QCOMPARE(env->appGroupIdentifier(), QStringLiteral("group.com.tavelorn.zarn"));
        QCOMPARE(env->keychain().service(), QStringLiteral("me.pelvox.Zarn"));
        QCOMPARE(env->keychain().accessGroup(), config->keychainAccessGroupIdentifier());
        QCOMPARE(env->keychainAccessGroupIdentifier(), config->keychainAccessGroupIdentifier());
        // Guards against the silent fallback: a suite that cannot be opened would give the
        // standard defaults here, and the other checks would not notice.
        QVERIFY(env->sharedUserDefaults() != Platform::UserDefaults::standard());
        QCOMPARE(env->appGroupDirectory(), std::optional(environment_->dataHome() + QStringLiteral("/zarn")));
        QVERIFY(QDir(*config->logDirectory).exists());
        // Logged first so that there is a current file to ask for below.
        Velmora::log(LogLevel::info, "first line", 0, QStringLiteral("X"), QStringLiteral("f"), 1, {}, false);
        // Sections 0 to -2 drop the last path component, the file name, and leave the directory.
        QCOMPARE(Logging::currentLogFilePath()->section(QLatin1Char('/'), 0, -2), *config->logDirectory);
    }

    // The configuration is replaced by the second call, but the file logger of the first stays
    // registered, so one line ends up in both directories.
    void aSecondSetUpReplacesAndAddsAFileLogger()
    {
        auto first = std::make_shared<TestConfig>();
        first->logDirectory = environment_->root() + QStringLiteral("/first");
        App::shared().setup(first);
        auto second = std::make_shared<TestConfig>();
        second->logDirectory = environment_->root() + QStringLiteral("/second");
        App::shared().setup(second);
        // Compares identity, not content. The cast gives both sides the same pointer type, which
        // QCOMPARE needs.
        QCOMPARE(App::shared().config(), std::static_pointer_cast<const AppConfig>(second));
        Velmora::log(LogLevel::info, "written twice", 0, QStringLiteral("X"), QStringLiteral("f"), 1, {}, false);
        // Lines the set-up's background work writes may follow it.
        const auto holdsTheLine = [](const QString& directory) {
            const QStringList lines = linesIn(directory);
            // Searches instead of taking the last line, and compares only the end, because a
            // timestamp and a location come before the message.
            return std::any_of(lines.begin(), lines.end(), [](const QString& line) { return line.endsWith(QStringLiteral("written twice")); });
        };
        QVERIFY(holdsTheLine(*first->logDirectory));
        QVERIFY(holdsTheLine(*second->logDirectory));
    }

    void aSuiteThatCannotOpenFallsBackToTheStandardDefaults()
    {
        auto config = std::make_shared<TestConfig>();
        // The slashes make this a name no suite can be opened under. The set-up still has to
        // succeed, and callers get the standard defaults rather than null.
        config->group = QStringLiteral("not/a/suite");
        App::shared().setup(config);
        QCOMPARE(App::shared().env()->sharedUserDefaults(), Platform::UserDefaults::standard());
    }

    void environmentFacts()
    {
        // The version with arguments only joins its two strings; the one without reads them from
        // the main bundle, which is why the bundle's values are set in between.
        QCOMPARE(AppEnv::fullVersion(QStringLiteral("2.0"), QStringLiteral("31")), QStringLiteral("2.0 (31)"));
        Platform::Bundle::main().setInfoForTesting({{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.0")},
                                                    {QStringLiteral("CFBundleVersion"), QStringLiteral("31")},
                                                    {QStringLiteral("CFBundleName"), QStringLiteral("Zarn")}});
        QCOMPARE(AppEnv::fullVersion(), QStringLiteral("2.0 (31)"));
        QCOMPARE(AppEnv::isExtension(), false);
        // The .appex ending of the bundle path makes the process count as an extension. The answer
        // changes between two calls, so it is worked out anew and not remembered from the first.
        Platform::Bundle::main().setBundlePathForTesting(QStringLiteral("/opt/zarn/Widgets.appex"));
        QCOMPARE(AppEnv::isExtension(), true);
        // An empty path takes the override away again. The main bundle is shared by the process,
        // so later cases would otherwise run as an extension.
        Platform::Bundle::main().setBundlePathForTesting({});

        // Three numeric parts are required: "6.8.0" matches, "6.8" or a version with a suffix does
        // not.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(AppEnv::osVersion()).hasMatch());
        QVERIFY(!AppEnv::modelName().isEmpty());
        QCOMPARE(AppEnv::currentEnv(), AppEnv::Env::store);
    }

    // The locale comes from the environment, as a user's session sets it.
    void localeCodes_data()
    {
        // An empty value in the first three columns means the variable is unset. The last two are
        // the expected codes.
        QTest::addColumn<QByteArray>("lcAll");
        QTest::addColumn<QByteArray>("lcMessages");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("language");
        // With no usable locale, including the C and POSIX ones below, the answer is US and en.
        QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << "US" << "en";
        QTest::newRow("C") << QByteArray() << QByteArray() << QByteArray("C") << "US" << "en";
        QTest::newRow("C.UTF-8") << QByteArray() << QByteArray() << QByteArray("C.UTF-8") << "US" << "en";
        QTest::newRow("POSIX") << QByteArray() << QByteArray() << QByteArray("POSIX") << "US" << "en";
        // A language without a region does not imply one: the country stays at the default US and
        // does not become DE.
        QTest::newRow("de") << QByteArray() << QByteArray() << QByteArray("de") << "US" << "de";
        QTest::newRow("de.UTF-8") << QByteArray() << QByteArray() << QByteArray("de.UTF-8") << "US" << "de";
        // The part after the @ is a modifier and belongs to neither code.
        QTest::newRow("sr@latin") << QByteArray() << QByteArray() << QByteArray("sr@latin") << "US" << "sr";
        // Four letters after the separator are a script, not a region, so the country falls back
        // to US.
        QTest::newRow("de-Latn") << QByteArray() << QByteArray() << QByteArray("de-Latn") << "US" << "de";
        QTest::newRow("de_DE") << QByteArray() << QByteArray() << QByteArray("de_DE") << "DE" << "de";
        QTest::newRow("de_AT.UTF-8") << QByteArray() << QByteArray() << QByteArray("de_AT.UTF-8") << "AT" << "de";
        QTest::newRow("pt-BR") << QByteArray() << QByteArray() << QByteArray("pt-BR") << "BR" << "pt";
        // The script in the middle is skipped and the region is taken from the third part.
        QTest::newRow("zh_Hant_TW") << QByteArray() << QByteArray() << QByteArray("zh_Hant_TW") << "TW" << "zh";
        // A region may also be three digits; 419 is Latin America.
        QTest::newRow("es_419") << QByteArray() << QByteArray() << QByteArray("es_419") << "419" << "es";
        QTest::newRow("sr_RS@latin") << QByteArray() << QByteArray() << QByteArray("sr_RS@latin") << "RS" << "sr";
        // The first variable that is set decides alone. LC_ALL has no region, and the country is
        // the default US rather than GB or DE borrowed from the variables after it.
        QTest::newRow("LC_ALL wins") << QByteArray("fr") << QByteArray("en_GB") << QByteArray("de_DE") << "US" << "fr";
        QTest::newRow("LC_MESSAGES before LANG")
            << QByteArray() << QByteArray("en_GB.UTF-8") << QByteArray("de") << "GB" << "en";
    }

    void localeCodes()
    {
        QFETCH(QByteArray, lcAll);
        QFETCH(QByteArray, lcMessages);
        QFETCH(QByteArray, lang);
        QFETCH(QString, country);
        QFETCH(QString, language);
        const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
        const QByteArray values[] = {lcAll, lcMessages, lang};
        QByteArray saved[3];
        // Serves both to apply a row and to restore the saved values. An empty value unsets the
        // variable, so one that was absent before is absent again afterwards.
        const auto setOrUnset = [](const char* name, const QByteArray& value) {
            if (value.isEmpty()) qunsetenv(name);
            else qputenv(name, value);
        };
        for (int i = 0; i < 3; ++i) {
            saved[i] = qgetenv(names[i]);
            setOrUnset(names[i], values[i]);
        }
        // Both codes are read while the row's variables are in force, and the comparisons wait
        // until the old values are back: a failing QCOMPARE returns at once and would leave the
        // changed environment to the next case.
        const QString countryCode = AppEnv::countryCode();
        const QString languageCode = AppEnv::languageCode();
        for (int i = 0; i < 3; ++i) setOrUnset(names[i], saved[i]);
        QCOMPARE(countryCode, country);
        QCOMPARE(languageCode, language);
    }

    void envFromRaw_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("expected");  // -1: no value
        QTest::newRow("dev") << QStringLiteral("dev") << int(AppEnv::Env::dev);
        QTest::newRow("tf") << QStringLiteral("tf") << int(AppEnv::Env::testFlight);
        QTest::newRow("store") << QStringLiteral("store") << int(AppEnv::Env::store);
        // Only the raw value is accepted, which is "tf" here, not the enumerator's name. Matching
        // is case-sensitive as well, as the next row shows.
        QTest::newRow("case name") << QStringLiteral("testFlight") << -1;
        QTest::newRow("upper case") << QStringLiteral("STORE") << -1;
        QTest::newRow("empty") << QString() << -1;
    }

    void envFromRaw()
    {
        QFETCH(QString, raw);
        QFETCH(int, expected);
        const auto env = AppEnv::fromRaw(raw);
        // Folding "no value" into -1 lets a single int column hold both outcomes.
        QCOMPARE(env ? int(*env) : -1, expected);
    }

    // Pins the exact names under which values are saved. A changed name would make values stored
    // under the old one unreachable, so the spellings in these rows must stay as they are, odd
    // ones included.
    void storedNames_data()
    {
        QTest::addColumn<QString>("settingsKey");
        QTest::addColumn<QString>("expected");
        QTest::newRow("env") << settingsKey(EnvSettingsEntry::installTimestamp) << QStringLiteral("$env_installTimestamp");
        // The stored name differs from the enumerator: renaming the enumerator is harmless,
        // changing the raw value is not.
        QTest::newRow("migration") << settingsKey(ZarnUserSettingsEntry::favoritesMigrationCompleted)
                                   << QStringLiteral("$zarn_legacyFavoritesMigration7");
        QTest::newRow("review time") << settingsKey(ZarnUserSettingsEntry::lastReviewPrompTime)
                                     << QStringLiteral("$zarn_lastReviewPrompTime");
        QTest::newRow("shortcut request") << settingsKey(ZarnUserSettingsEntry::lastSetWallpaperShortcutLastRequetId)
                                          << QStringLiteral("$zarn_lastSetWallpaperShortcutLastRequetId");
        // A second enumeration with a longer prefix of its own, which keeps its names apart from
        // those of the user settings.
        QTest::newRow("promotion") << settingsKey(ZarnFeaturePromotionEntry::setWallpaperShortcutDetailPage)
                                   << QStringLiteral("$zarn_feature_promotion_setWallpaperShortcutDetailPage");
    }

    void storedNames()
    {
        // This local hides the settingsKey() function, so the function is called in the data rows
        // above and only its results are compared here.
        QFETCH(QString, settingsKey);
        QFETCH(QString, expected);
        QCOMPARE(settingsKey, expected);
    }

    void entriesFromRawValues()
    {
        using Traits = PersistStoreEntryTraits<ZarnUserSettingsEntry>;
        // The enumerator's own name is not a raw value and must be refused; the stored name on the
        // next line is the one that maps back.
        QVERIFY(!Traits::fromRaw(u"favoritesMigrationCompleted"));
        QCOMPARE(Traits::fromRaw(u"legacyFavoritesMigration7"), std::optional(ZarnUserSettingsEntry::favoritesMigrationCompleted));
        QCOMPARE(Traits::fromRaw(u"remoteConfig"), std::optional(ZarnUserSettingsEntry::remoteConfig));
        // Fixes the size of the table, so an entry added or dropped has to be reflected here on
        // purpose.
        QCOMPARE(kZarnUserSettingsEntryRawValuesCount(), std::size_t(36));
        QCOMPARE(PersistStoreEntryTraits<EnvSettingsEntry>::fromRaw(u"uuid"), std::optional(EnvSettingsEntry::uuid));
    }

    void suiteValuesThroughTheStore()
    {
        App::shared().setup(std::make_shared<TestConfig>());
        PersistStore::set(ZarnUserSettingsEntry::reviewAppActiveCount, qlonglong(3));
        QCOMPARE(PersistStore::get(ZarnUserSettingsEntry::reviewAppActiveCount), QVariant(qlonglong(3)));
        // Storing an invalid QVariant removes the value; reading it back gives an invalid one, the
        // same as for a key that was not set.
        PersistStore::set(ZarnUserSettingsEntry::reviewAppActiveCount, QVariant());
        QVERIFY(!PersistStore::get(ZarnUserSettingsEntry::reviewAppActiveCount).isValid());
        // Plain string keys go through the same store as the enumerated entries, and clear()
        // removes them too.
        PersistStore::set(QStringLiteral("migrationVersion"), qlonglong(2));
        QCOMPARE(PersistStore::get(QStringLiteral("migrationVersion")), QVariant(qlonglong(2)));
        PersistStore::clear();
        QVERIFY(!PersistStore::get(QStringLiteral("migrationVersion")).isValid());
    }

    void keychainValuesThroughTheStore()
    {
        App::shared().setup(std::make_shared<TestConfig>());
        const auto sink = ZarnTest::LogCapture::install();

        // A missing key is an ordinary answer, not a fault: reading gives no value, removing does
        // nothing, and neither leaves a log line.
        QVERIFY(!PersistStore::getKeychain(QStringLiteral("does-not-exist")));
        PersistStore::removeKeychain(QStringLiteral("does-not-exist"));
        QVERIFY(sink->records().isEmpty());

        PersistStore::setKeychain(ZarnUserSettingsEntry::userCloudKitID, QStringLiteral("cloud"));
        QCOMPARE(PersistStore::getKeychain(ZarnUserSettingsEntry::userCloudKitID), std::optional(QStringLiteral("cloud")));
        // Setting no value removes the item, as an invalid QVariant does for the settings suite.
        PersistStore::setKeychain(ZarnUserSettingsEntry::userCloudKitID, std::nullopt);
        QVERIFY(!PersistStore::getKeychain(ZarnUserSettingsEntry::userCloudKitID));
        // The explicit length makes this two raw bytes, which have to come back unchanged and not
        // pass through a text conversion.
        PersistStore::setKeychainData(QStringLiteral("blob"), QByteArray("\x01\x02", 2));
        QCOMPARE(PersistStore::getKeychainData(QStringLiteral("blob")), std::optional(QByteArray("\x01\x02", 2)));
        PersistStore::clearKeychain();
        QVERIFY(!PersistStore::getKeychainData(QStringLiteral("blob")));
        // Clearing covers the device identifier as well, not only the items this case stored.
        QVERIFY(!PersistStore::getKeychain(EnvSettingsEntry::uuid));
    }

    void keychainFaultsAreAbsorbedOrLogged()
    {
        // Replaces the backend from init() before setup() runs, so that the environment built
        // there already works with the failing one.
        Platform::Keychain::setDefaultBackend(std::make_shared<FailingKeychain>());
        App::shared().setup(std::make_shared<TestConfig>());
        // The identifier the set-up makes in the background reads the keychain
        // too: it is done before the sink listens.
        QVERIFY(!PersistStore::shared().uuid().isEmpty());
        const auto sink = ZarnTest::LogCapture::install();

        // Reads and writes absorb the fault without a log line: the read looks like a missing key
        // and the write is lost. Only the two removals below report it.
        QVERIFY(!PersistStore::getKeychain(QStringLiteral("k")));
        PersistStore::setKeychain(QStringLiteral("k"), QStringLiteral("v"));
        QVERIFY(sink->records().isEmpty());
        PersistStore::removeKeychain(QStringLiteral("k"));
        PersistStore::clearKeychain();
        const QList<Platform::LogRecord> records = sink->records();
        // Exactly two records, in call order. Their file and function are fixed names for the
        // store's operation, not the location of this test.
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].message, QStringLiteral("Unable to remove keychain key: k"));
        QCOMPARE(records[0].file, QStringLiteral("PersistStore"));
        QCOMPARE(records[0].function, QStringLiteral("removeKeychain(key:)"));
        QCOMPARE(records[1].message, QStringLiteral("Unable to remove keychain items"));
        QCOMPARE(records[1].function, QStringLiteral("clearKeychain()"));
        // The identifier survives in the settings suite.
        QVERIFY(!PersistStore::shared().uuid().isEmpty());
        // Asking again gives the stored identifier and not a new one, although the keychain could
        // not keep it.
        QCOMPARE(PersistStore::get(EnvSettingsEntry::uuid).toString(), PersistStore::shared().uuid());
    }

    // Whether the process is an extension is read when the set-up asks for
    // the identifier, not where the identifier is made later (a pool thread
    // once start-up is over).
    void theIdentifierFollowsWhatTheSetUpSaw()
    {
        // A named object, so it lasts until the case ends; a temporary would be destroyed at the
        // end of this statement.
        Platform::StartUpHold startUp;
        // Only the .appex ending matters; nothing is created at this path.
        Platform::Bundle::main().setBundlePathForTesting(environment_->root() + QStringLiteral("/zarn.appex"));
        // Takes the override away even when a failing check returns early. On the normal path this
        // repeats the reset below, which does no harm.
        const auto restore = qScopeGuard([] { Platform::Bundle::main().setBundlePathForTesting({}); });
        App::shared().setup(std::make_shared<TestConfig>());
        // By the time the identifier is asked for, the process no longer looks like an extension.
        // Code that checked only then would take it for the main app.
        Platform::Bundle::main().setBundlePathForTesting({});
        QVERIFY(!PersistStore::shared().uuid().isEmpty());
        // An extension gets an identifier but does not save it in the settings suite, whereas the
        // main app does, as the keychain fault case shows. An empty entry therefore proves that
        // the answer from the set-up was used.
        QVERIFY(!PersistStore::get(EnvSettingsEntry::uuid).isValid());
    }

private:
    static std::size_t kZarnUserSettingsEntryRawValuesCount() { return ZarnKit::kZarnUserSettingsEntryRawValues.entries.size(); }

    // Holds the folders the stores and log files live in, so it has to outlast the background
    // work; cleanup() releases it last.
    std::unique_ptr<ZarnTest::TestEnvironment> environment_;
};

ZARN_TEST_GUILESS_MAIN(SettingsStoreTest)
#include "tst_SettingsStore.moc"
