/*
 * Reads and writes settings in the shared user-defaults suite and the keychain, and settles the
 * device identifier at launch. The accessors ask App for the environment on each call and stop the
 * program when there is none. setup() has to run before uuid(), because it stores the future that
 * uuid() waits on. The identifier comes from the suite, else from the keychain, else it is newly
 * made; a different one found in the keychain later counts from the next launch. Outside an
 * extension, setup() also gathers the install and launch values in one map and writes them
 * together.
 */
#include "PersistStore.h"

#include "App.h"
#include "EnvSettingsEntry.h"
#include "Logging/Logging.h"

#include "Platform/Fatal.h"
#include "Platform/NumberText.h"
#include "Platform/StartUpWork.h"
#include "Platform/Timestamp.h"

#include <QUuid>

namespace Velmora {

namespace {

// Returns shared ownership, so a caller that holds the result keeps the environment alive through
// its whole operation, including background callbacks that capture it.
std::shared_ptr<const AppEnv> requireEnv()
{
    auto env = App::shared().env();
    if (!env) Platform::fatal(QStringLiteral("The settings store was used before the application set-up"));
    return env;
}

// The temporary pointer is released on return, so the reference relies on the suite being kept
// alive elsewhere.
Platform::UserDefaults& suite() { return *requireEnv()->sharedUserDefaults(); }

void logStoreError(const char* function, const QString& message)
{
    log(LogLevel::error, message, 0, QStringLiteral("PersistStore"), QString::fromLatin1(function), __LINE__,
        QVariant(), false);
}

// Keychain names of the launch values, used as they stand and not built by settingsKey().
const QString kKeychainLastVersion = QStringLiteral("lastVersion");
const QString kKeychainLastBuild = QStringLiteral("lastBuild");
const QString kKeychainLastEnv = QStringLiteral("lastEnv");
const QString kKeychainLastTimestamp = QStringLiteral("lastTimestamp");

}  // namespace

PersistStore& PersistStore::shared()
{
    // Constructed on first use, and only once even when several threads arrive together.
    static PersistStore store;
    return store;
}

QString PersistStore::uuid() const
{
    std::shared_future<QString> identifier;
    {
        // Only the copy of the future is made under the lock. Waiting for the keychain while
        // holding it would block setup() and other readers.
        std::lock_guard lock(mutex_);
        if (!uuid_) Platform::fatal(QStringLiteral("Please setup UserSettings first"));
        identifier = *uuid_;
    }
    // If the lookup is still deferred, the first caller runs it here on its own thread, and others
    // wait for that result.
    return identifier.get();
}

QVariant PersistStore::get(const QString& key) { return suite().object(key); }

void PersistStore::set(const QString& key, const QVariant& value)
{
    auto& defaults = suite();
    defaults.set(key, value);
    // Each single write is synchronized on its own, which is why setup() collects its values and
    // writes them in one go.
    defaults.synchronize();
}

void PersistStore::remove(const QString& key)
{
    auto& defaults = suite();
    defaults.remove(key);
    defaults.synchronize();
}

void PersistStore::clear()
{
    // Called for its check alone; the result is not needed.
    requireEnv();
    const auto config = App::shared().config();
    if (!config) Platform::fatal(QStringLiteral("The settings store was cleared before the application set-up"));
    // Drops the whole domain rather than single keys. The keychain is not touched, so an
    // identifier held there can be picked up again by a later setup().
    Platform::UserDefaults::removePersistentDomain(config->appGroupIdentifier());
}

std::optional<QString> PersistStore::getKeychain(const QString& key)
{
    const auto env = requireEnv();
    try {
        return env->keychain().getString(key);
    } catch (const Platform::KeychainError&) {
        // A keychain error looks like a missing item to the caller. loadOrCreateDeviceIdentifier()
        // must tell the two apart, so it asks the keychain directly.
        return std::nullopt;
    }
}

void PersistStore::setKeychain(const QString& key, const std::optional<QString>& value)
{
    const auto env = requireEnv();
    try {
        // No value removes the item, whereas an empty string is a value and is stored. The caller
        // is not told when the keychain refuses.
        if (value) {
            env->keychain().setString(key, *value);
        } else {
            env->keychain().remove(key);
        }
    } catch (const Platform::KeychainError&) {
    }
}

void PersistStore::removeKeychain(const QString& key)
{
    const auto env = requireEnv();
    try {
        env->keychain().remove(key);
    } catch (const Platform::KeychainError&) {
        logStoreError("removeKeychain(key:)", QStringLiteral("Unable to remove keychain key: ") + key);
    }
}

std::optional<QByteArray> PersistStore::getKeychainData(const QString& key)
{
    const auto env = requireEnv();
    try {
        return env->keychain().getData(key);
    } catch (const Platform::KeychainError&) {
        return std::nullopt;
    }
}

void PersistStore::setKeychainData(const QString& key, const std::optional<QByteArray>& value)
{
    const auto env = requireEnv();
    try {
        // As with text, no value removes the item, and empty data is still stored.
        if (value) {
            env->keychain().setData(key, *value);
        } else {
            env->keychain().remove(key);
        }
    } catch (const Platform::KeychainError&) {
    }
}

void PersistStore::clearKeychain()
{
    const auto env = requireEnv();
    try {
        // If the device identifier goes with the rest, the suite's copy still holds it, and the
        // next launch writes it back to the keychain.
        env->keychain().removeAll();
    } catch (const Platform::KeychainError&) {
        logStoreError("clearKeychain()", QStringLiteral("Unable to remove keychain items"));
    }
}

namespace {

void logDeviceIdentifierProblem(bool keptInSuite, const QString& problem)
{
    const QString message =
        keptInSuite ? QStringLiteral("Keychain unavailable, keeping the device identifier in the settings: ")
                    : QStringLiteral("Keychain unavailable and the device identifier could not be kept in the "
                                     "settings, it will change at the next launch: ");
    // A warning while the identifier survives in the settings, an error when the next launch will
    // have to use another.
    log(keptInSuite ? LogLevel::warn : LogLevel::error, message + problem, 0, QStringLiteral("PersistStore"),
        QStringLiteral("setup()"), __LINE__, QVariant(), false);
}

// What the keychain answered about the identifier this launch uses: a missing
// item gets it; another identifier there is the installation's (the keychain
// outlives the settings) and becomes the settings copy for the next launch.
// Nothing is ever written over an identifier the keychain holds.
void settleKeychainCopy(const std::shared_ptr<const AppEnv>& env, const QString& key, const QString& identifier,
                        const std::optional<QString>& fromKeychain)
{
    // With "A" in use, an empty keychain receives "A". If it holds "B", the suite gets "B" while
    // this launch stays with "A", so the identifier does not change while the program runs. Equal
    // values need no write.
    if (!fromKeychain || fromKeychain->isEmpty()) {
        env->keychain().setStringInBackground(key, identifier);
    } else if (*fromKeychain != identifier) {
        env->sharedUserDefaults()->set(key, *fromKeychain);
        log(LogLevel::info, QStringLiteral("The keychain holds another device identifier; the next launch uses it"), 0,
            QStringLiteral("PersistStore"), QStringLiteral("setup()"), __LINE__, QVariant(), false);
    }
}

// Settled once the keychain answers, however long that takes; an item it
// cannot read is left as it is (and logged when `logFailure`).
void settleKeychainCopyWhenAnswered(const std::shared_ptr<const AppEnv>& env, const QString& key,
                                    const QString& identifier, bool logFailure)
{
    // The answer may come long after this function has returned, so the callback holds copies,
    // among them a shared pointer that keeps the environment alive.
    env->keychain().getStringWhenAnswering(key, [env, key, identifier, logFailure](
                                                    std::optional<QString> fromKeychain,
                                                    std::optional<Platform::KeychainError> error) {
        if (!error) {
            settleKeychainCopy(env, key, identifier, fromKeychain);
        } else if (logFailure) {
            logDeviceIdentifierProblem(true, error->describe());
        }
    });
}

}  // namespace

std::shared_future<QString> PersistStore::loadOrCreateDeviceIdentifier()
{
    const auto env = requireEnv();
    const QString key = settingsKey(EnvSettingsEntry::uuid);
    // A copy in the suite keeps the identifier stable where no keychain answers;
    // with one the start does not wait for the keychain.
    const QVariant copy = env->sharedUserDefaults()->object(key);
    // A value of another type or an empty string counts as no copy, and the keychain is asked
    // instead.
    if (copy.typeId() == QMetaType::QString && !copy.toString().isEmpty()) {
        const QString identifier = copy.toString();
        Platform::runAfterStartUp([env, key, identifier] { settleKeychainCopyWhenAnswered(env, key, identifier, true); });
        std::promise<QString> ready;
        // The future is ready before anyone sees it, so uuid() does not wait on this path.
        ready.set_value(identifier);
        return ready.get_future().share();
    }

    // Asked once start-up is over (on a pool thread), or at once by the first
    // who needs it. The bundle is read here, on the main thread, not there.
    const bool isExtension = AppEnv::isExtension();
    // Deferred: nothing runs until the first get() or wait(), then it runs once, on the thread
    // that asked. The captures are copies because this function has returned by then.
    std::shared_future<QString> identifier = std::async(std::launch::deferred, [env, key, isExtension] {
               std::optional<Platform::KeychainError> keychainProblem;
               std::optional<QString> fromKeychain;
               try {
                   fromKeychain = env->keychain().getString(key);
               } catch (const Platform::KeychainError& error) {
                   // Kept so the code below can tell "could not be read" from "holds none"; only
                   // the latter allows a write straight away.
                   keychainProblem = error;
               }
               QString identifier;
               if (fromKeychain && !fromKeychain->isEmpty()) {
                   identifier = *fromKeychain;
               } else {
                   // This launch's own; the keychain gets it only where it holds none.
                   identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
                   // Three cases: the keychain holds none and receives the new identifier; it has
                   // not answered yet and is settled when it does; or it failed otherwise and is
                   // left alone, since it may hold an identifier that could not be read. The
                   // second case passes false because the problem is logged below.
                   if (!keychainProblem) {
                       env->keychain().setStringInBackground(key, identifier);
                   } else if (keychainProblem->kind() == Platform::KeychainError::Kind::notAnswered) {
                       settleKeychainCopyWhenAnswered(env, key, identifier, false);
                   }
               }
               Platform::UserDefaults* suite = env->sharedUserDefaults();
               // An extension skips the write, as the left side of || already decides. The
               // application stores the identifier even when it came from the keychain, so that
               // its next launch takes the short path above.
               const bool setInSuite = isExtension || suite->set(key, identifier);
               // Only then does it matter whether the write worked; off the
               // main thread, this may wait for the disk to tell.
               if (keychainProblem)
                   logDeviceIdentifierProblem(setInSuite && (isExtension || suite->flush()), keychainProblem->describe());
               return identifier;
           })
        .share();
    // The task holds its own copy of the future. It starts the lookup if nobody has asked yet;
    // otherwise it finds the result or waits for it.
    Platform::runAfterStartUp([identifier] { identifier.wait(); });
    return identifier;
}

void PersistStore::setup()
{
    // Obtained before the lock is taken, so readers are not held up by the suite access.
    std::shared_future<QString> identifier = loadOrCreateDeviceIdentifier();
    {
        auto& store = shared();
        std::lock_guard lock(store.mutex_);
        store.uuid_ = std::move(identifier);
    }
    // An extension needs only the identifier; the install and launch values below are left to the
    // application.
    if (AppEnv::isExtension()) return;

    // One write of the suite for the whole bookkeeping: every write is synced to disk.
    QVariantMap changes;
    // Looks in the pending changes before the suite, so values copied from the old names count as
    // present for setIfAbsent().
    const auto value = [&changes](const QString& key) { return changes.contains(key) ? changes.value(key) : get(key); };
    // Values written by versions that stored them without the prefix.
    const QVariant envVersion = get(EnvSettingsEntry::envVersion);
    // The marker is stored as qlonglong, and the type test matches that. A missing marker, another
    // type or 0 makes the old values be copied again.
    const bool copied = envVersion.typeId() == QMetaType::LongLong && envVersion.toLongLong() > 0;
    if (!copied) {
        for (EnvSettingsEntry entry :
             {EnvSettingsEntry::installVersion, EnvSettingsEntry::installBuild, EnvSettingsEntry::installEnv,
              EnvSettingsEntry::installTimestamp, EnvSettingsEntry::lastVersion, EnvSettingsEntry::lastBuild,
              EnvSettingsEntry::lastEnv, EnvSettingsEntry::lastTimestamp, EnvSettingsEntry::language}) {
            // The old names are the bare entry names. Their values are copied to the prefixed
            // keys, and the old entries stay where they are.
            const QVariant legacy = get(toRaw(entry));
            if (legacy.isValid()) changes.insert(settingsKey(entry), legacy);
        }
    }
    changes.insert(settingsKey(EnvSettingsEntry::envVersion), QVariant(qlonglong(1)));

    const QString version = AppEnv::shortVersion();
    const QString build = AppEnv::build();
    const QString environment = AppEnv::toRaw(AppEnv::currentEnv());
    const double now = Platform::Timestamp::now().secondsSince1970();

    const auto setIfAbsent = [&](EnvSettingsEntry entry, const QVariant& initial) {
        // Keeps the first installation's values: an old installVersion of "1.0" copied above stays
        // when version 2.0 starts, while a fresh install records "2.0".
        if (!value(settingsKey(entry)).isValid()) changes.insert(settingsKey(entry), initial);
    };
    setIfAbsent(EnvSettingsEntry::installVersion, version);
    setIfAbsent(EnvSettingsEntry::installBuild, build);
    setIfAbsent(EnvSettingsEntry::installEnv, environment);
    setIfAbsent(EnvSettingsEntry::installTimestamp, now);

    // Replaced on every launch, including any old last values copied above, so this has to come
    // after the copying.
    changes.insert(settingsKey(EnvSettingsEntry::lastVersion), version);
    changes.insert(settingsKey(EnvSettingsEntry::lastBuild), build);
    changes.insert(settingsKey(EnvSettingsEntry::lastEnv), environment);
    changes.insert(settingsKey(EnvSettingsEntry::lastTimestamp), now);
    suite().setValues(changes);

    // Nothing waits for these: the start goes on while the keychain writes.
    const Platform::Keychain& keychain = requireEnv()->keychain();
    keychain.setStringInBackground(kKeychainLastVersion, version);
    keychain.setStringInBackground(kKeychainLastBuild, build);
    keychain.setStringInBackground(kKeychainLastEnv, environment);
    // The keychain takes text, so the time is converted; it is the same moment as the one in the
    // suite.
    keychain.setStringInBackground(kKeychainLastTimestamp, Platform::swiftDescription(now));
}

}  // namespace Velmora
