#pragma once

#include "AppConfig.h"
#include "AppEnv.h"

#include <memory>
#include <mutex>

namespace Velmora {

// Holds the configuration and the environment built from it.
class App {
public:
    static App& shared();

    // Keeps the configuration, builds AppEnv, starts the file log and prepares
    // the settings store. Call once, on the main thread, before anything else.
    void setup(std::shared_ptr<const AppConfig> config);

    std::shared_ptr<const AppConfig> config() const;
    std::shared_ptr<const AppEnv> env() const;

private:
    App() = default;
    mutable std::mutex mutex_;
    std::shared_ptr<const AppConfig> config_;
    std::shared_ptr<const AppEnv> env_;
};

}  // namespace Velmora
