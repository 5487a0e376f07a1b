#pragma once

#include <QString>

#include <optional>

namespace Velmora {

// The one configuration value the process hands to App::setup.
class AppConfig {
public:
    virtual ~AppConfig() = default;
    virtual bool isDebug() const = 0;
    virtual QString appGroupIdentifier() const = 0;
    virtual QString keychainService() const = 0;
    virtual QString keychainAccessGroupIdentifier() const = 0;
    // Absent: "logs/" inside the application group's container.
    virtual std::optional<QString> sharedLogDirectory() const = 0;
    virtual bool doNotReuseLogFiles() const = 0;
};

}  // namespace Velmora
