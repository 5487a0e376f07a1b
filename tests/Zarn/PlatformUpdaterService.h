#pragma once

// The update service over this platform's own updater and windows, made from
// the bundle's update settings as the program makes it.

#include "Zarn/Shell/AppUpdateService.h"
#include "Zarn/Updates/UpdateWindows.h"

#include "Platform/Bundle.h"
#include "tests/support/UpdateKeys.h"

#include <QVariantMap>

#include <memory>

namespace ZarnTest {

enum class UpdateSettingsCase {
    realKey,       // a raw Ed25519 public key and a loopback feed: the updater starts
    malformedKey,  // both settings, but the key is not one: the start fails
    none,          // no update settings
};

// Sets `info` with the update settings of `settings` as the bundle's (and a
// running version when it has none), and makes the service.
inline std::unique_ptr<Zarn::AppUpdateService> platformUpdaterService(UpdateSettingsCase settings, QVariantMap info = {})
{
    if (!info.contains(QStringLiteral("CFBundleShortVersionString")))
        info.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0.0"));
    if (settings != UpdateSettingsCase::none) {
        info.insert(QStringLiteral("ZarnUpdateFeedURL"), QStringLiteral("http://127.0.0.1:9/feed.xml"));
        info.insert(QStringLiteral("ZarnUpdatePublicKey"), settings == UpdateSettingsCase::realKey
                                                               ? publicKeyText(makeKeyPair().get())
                                                               : QStringLiteral("not-a-key"));
    }
    Platform::Bundle::main().setInfoForTesting(info);
    return std::make_unique<Zarn::AppUpdateService>(Platform::Bundle::main(),
                                                    Platform::standardSoftwareUpdaterFactory(Zarn::updateWindowsFactory()));
}

}  // namespace ZarnTest
