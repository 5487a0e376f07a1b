#pragma once

#include "CatalogueServer.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace ZarnTest {

// The local catalogue server on loopback with this process's build settings
// pointed at it (the API host names its whole origin, the signing secret is
// the server's), an in-memory keychain and the application set up. Make one
// per test executable, after its TestEnvironment, before anything reads a
// build setting.
class CatalogueFixture {
public:
    static QByteArray secret() { return QByteArrayLiteral("Qm7vX2pL9sK4tR8wZ1nB6cD3fG5hJ0yE"); }
    // The newer API's configuration, as the server sees its path.
    static QString configPath() { return QStringLiteral("/v3/users/config"); }

    explicit CatalogueFixture(const QString& cataloguePath = ZarnTesting::Catalogue::builtInPath());

    ZarnTesting::CatalogueServer& server() { return *server_; }
    // Forgets the requests, faults and configuration of earlier test cases.
    void reset();

private:
    std::unique_ptr<ZarnTesting::CatalogueServer> server_;
};

}  // namespace ZarnTest
