#include "App.h"

#include "Logging/Logging.h"
#include "PersistStore.h"

namespace Velmora {

App& App::shared()
{
    static App app;
    return app;
}

void App::setup(std::shared_ptr<const AppConfig> config)
{
    // The file log starts before the settings suites open, so that a suite
    // found corrupt while opening is reported in it.
    if (const auto directory = config->sharedLogDirectory()) {
        Logging::setupLoggerInDirectory(directory, config->isDebug(), config->doNotReuseLogFiles());
    } else {
        Logging::setupLoggerInAppGroup(config->appGroupIdentifier(), config->isDebug(), config->doNotReuseLogFiles());
    }
    auto env = std::make_shared<const AppEnv>(config->appGroupIdentifier(), config->keychainService(),
                                              config->keychainAccessGroupIdentifier());
    {
        std::lock_guard lock(mutex_);
        config_ = config;
        env_ = env;
    }
    PersistStore::setup();
}

std::shared_ptr<const AppConfig> App::config() const
{
    std::lock_guard lock(mutex_);
    return config_;
}

std::shared_ptr<const AppEnv> App::env() const
{
    std::lock_guard lock(mutex_);
    return env_;
}

}  // namespace Velmora
