#pragma once

#include "Velmora/AppConfig.h"

#include <memory>

namespace ZarnKit {

// This application's configuration: every value is a constant.
class BaseAppConfig : public Velmora::AppConfig {
public:
    BaseAppConfig() = default;
    bool isDebug() const override;
    QString appGroupIdentifier() const override;
    QString keychainService() const override;
    QString keychainAccessGroupIdentifier() const override;
    std::optional<QString> sharedLogDirectory() const override;
    bool doNotReuseLogFiles() const override;
};

class MainAppConfig : public BaseAppConfig {
public:
    MainAppConfig() = default;
};

class ExtensionAppConfig : public BaseAppConfig {
public:
    ExtensionAppConfig() = default;
};

// The application set-up with the given configuration.
void initializeApp(std::shared_ptr<const BaseAppConfig> appConfig);

}  // namespace ZarnKit
