/*
 * Starts the catalogue server and connects this process to it through environment variables, which
 * are filled before the application is set up.
 */
#include "CatalogueFixture.h"

#include "LegacyRoutes.h"

#include "ZarnKit/AppConfig.h"

#include "Velmora/App.h"

#include "Platform/Keychain.h"

namespace ZarnTest {

CatalogueFixture::CatalogueFixture(const QString& cataloguePath)
    : server_(std::make_unique<ZarnTesting::CatalogueServer>(secret(), cataloguePath))
{
    Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
    // The server has to be started first, as start() returns the origin that goes into the
    // variable.
    qputenv("ZARN_PUBLIC_API_HOST", server_->start().toString().toUtf8());
    qputenv("ZARN_PUBLIC_API_SECRET", secret());
    qputenv("ZARN_LEGACY_API_SECRET", ZarnTesting::legacySigningSecret());
    Velmora::App::shared().setup(std::make_shared<ZarnKit::MainAppConfig>());
}

void CatalogueFixture::reset()
{
    server_->clearRequests();
    server_->clearFaults();
    // Puts back the catalogue's own configuration in case a test case replaced it.
    server_->setUserConfig(server_->catalogue().config());
}

}  // namespace ZarnTest
