// A small program the tests start as a separate process, to see what the
// application set-up leaves behind across launches.
//
//   zarn-setup-probe setup [debug]     set up, log one line per level, print a report
//   zarn-setup-probe setup settings-first
//                                      the same, with the program's settings suite
//                                      opened before the set-up, as the program does
//   zarn-setup-probe setup-and-stay    the same, then run on until standard input closes
//   zarn-setup-probe uuid-before-setup read the device identifier without set-up
//   zarn-setup-probe defaults-write    store one value of every type in a suite
//   zarn-setup-probe defaults-read     print that suite in its typed form
//   zarn-setup-probe locale            print the locale's country and language codes
#include "ZarnKit/AppConfig.h"
#include "ZarnKit/Logging.h"

#include "Velmora/App.h"
#include "Velmora/AppEnv.h"
#include "Velmora/EnvSettingsEntry.h"
#include "Velmora/PersistStore.h"

#include "Platform/Log/LogRegistry.h"
#include "Platform/UserDefaults.h"
#include "Platform/UtcZone.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace Velmora;

namespace {

class DebugConfig : public ZarnKit::MainAppConfig {
public:
    bool isDebug() const override { return true; }
};

const QString kProbeSuite = QStringLiteral("zarn-probe-values");

QVariantMap everyValueType()
{
    return {
        {QStringLiteral("bool"), true},
        {QStringLiteral("integer"), QVariant(qlonglong(9007199254740993LL))},
        {QStringLiteral("double"), 0.1},
        {QStringLiteral("text"), QStringLiteral("Zürich / 東京")},
        {QStringLiteral("bytes"), QByteArray("\x00\xff\x10", 3)},
        {QStringLiteral("date"), QDateTime::fromMSecsSinceEpoch(1714551302123, Platform::utc())},
        {QStringLiteral("list"), QVariantList{1, QStringLiteral("two"), false}},
        {QStringLiteral("map"), QVariantMap{{QStringLiteral("nested"), 2.5}, {QStringLiteral("flag"), false}}},
    };
}

void print(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int runSetup(bool debug, bool settingsFirst = false)
{
    if (settingsFirst) Platform::UserDefaults::standard();
    std::shared_ptr<ZarnKit::BaseAppConfig> config;
    if (debug) {
        config = std::make_shared<DebugConfig>();
    } else {
        config = std::make_shared<ZarnKit::MainAppConfig>();
    }
    ZarnKit::initializeApp(config);
    using ZarnKit::clog;
    clog(LogLevel::verbose, "probe verbose");
    clog(LogLevel::debug, "probe debug");
    clog(LogLevel::info, "probe info");
    clog(LogLevel::warn, "probe warn");
    clog(LogLevel::error, "probe error");
    Platform::LogRegistry::shared().flush();

    QJsonObject keychain;
    for (const QString& key : {settingsKey(EnvSettingsEntry::uuid), QStringLiteral("lastVersion"),
                               QStringLiteral("lastBuild"), QStringLiteral("lastEnv"), QStringLiteral("lastTimestamp")}) {
        if (auto value = PersistStore::getKeychain(key)) keychain.insert(key, *value);
    }
    const auto env = App::shared().env();
    const QJsonObject suite =
        QJsonDocument::fromJson(Platform::UserDefaults::encode(env->sharedUserDefaults()->dictionaryRepresentation()))
            .object()
            .value(QStringLiteral("values"))
            .toObject();
    QJsonObject report{
        {QStringLiteral("uuid"), PersistStore::shared().uuid()},
        {QStringLiteral("keychain"), keychain},
        {QStringLiteral("suite"), suite},
        {QStringLiteral("currentLogFile"), Logging::currentLogFilePath().value_or(QString())},
    };
    print(QJsonDocument(report).toJson(QJsonDocument::Compact));
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("setup"))
        return runSetup(argc > 2 && QByteArray(argv[2]) == "debug", argc > 2 && QByteArray(argv[2]) == "settings-first");
    if (mode == QLatin1String("setup-and-stay")) {
        const int status = runSetup(false);
        // The keychain's late answers arrive on its worker meanwhile.
        while (std::fgetc(stdin) != EOF) {
        }
        return status;
    }
    if (mode == QLatin1String("uuid-before-setup")) {
        print(PersistStore::shared().uuid().toUtf8());
        return 0;
    }
    if (mode == QLatin1String("defaults-write")) {
        auto* suite = Platform::UserDefaults::suite(kProbeSuite);
        const QVariantMap values = everyValueType();
        for (auto it = values.cbegin(); it != values.cend(); ++it) suite->set(it.key(), it.value());
        return suite->flush() ? 0 : 1;
    }
    if (mode == QLatin1String("defaults-read")) {
        auto* suite = Platform::UserDefaults::suite(kProbeSuite);
        QJsonObject types;
        const QVariantMap values = suite->dictionaryRepresentation();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            types.insert(it.key(), QString::fromLatin1(it.value().typeName()));
        const bool equal = values == everyValueType();
        print(QJsonDocument(QJsonObject{{QStringLiteral("types"), types}, {QStringLiteral("equal"), equal}})
                  .toJson(QJsonDocument::Compact));
        return 0;
    }
    if (mode == QLatin1String("locale")) {
        print(QJsonDocument(QJsonObject{{QStringLiteral("countryCode"), AppEnv::countryCode()},
                                        {QStringLiteral("languageCode"), AppEnv::languageCode()}})
                  .toJson(QJsonDocument::Compact));
        return 0;
    }
    std::fprintf(stderr,
                 "usage: zarn-setup-probe setup [debug | settings-first] | setup-and-stay | uuid-before-setup | defaults-write | defaults-read | locale\n");
    return 2;
}
