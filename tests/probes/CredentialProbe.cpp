// Runs the identity client's credential store in a process of its own, on the
// keychain of the session it is started in.
//
//   zarn-credential-probe store <access> <refresh> <id>   store a sign-in, then print the snapshot
//   zarn-credential-probe show                            print the snapshot loaded at start
//
// The application is set up first, so its file log is written as usual.
// Prints {"generation", "idToken", "refreshToken", "accessTokens": {key: token}};
// exits 2 on bad usage.
#include "ZarnKit/AppConfig.h"
#include "ZarnKit/Auth/Logto/LogtoCredentialStore.h"
#include "ZarnKit/Logging.h"

#include "Velmora/App.h"

#include "Platform/Log/LogRegistry.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace ZarnKit;

namespace {

QJsonValue text(const std::optional<QString>& value) { return value ? QJsonValue(*value) : QJsonValue(); }

void print(const LogtoCredentialSnapshot& snapshot)
{
    QJsonObject tokens;
    for (auto it = snapshot.accessTokenMap.cbegin(); it != snapshot.accessTokenMap.cend(); ++it)
        tokens.insert(it.key(), it.value().token);
    const QJsonObject report{{"generation", static_cast<qint64>(snapshot.generation)},
                             {"idToken", text(snapshot.idToken)},
                             {"refreshToken", text(snapshot.refreshToken)},
                             {"accessTokens", tokens}};
    std::printf("%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const bool store = arguments.size() == 4 && arguments[0] == QLatin1String("store");
    if (!store && arguments != QStringList{QStringLiteral("show")}) {
        std::fprintf(stderr, "usage: zarn-credential-probe store <access> <refresh> <id> | show\n");
        return 2;
    }
    Velmora::App::shared().setup(std::make_shared<MainAppConfig>());
    LogtoCredentialStore credentials(Platform::Keychain(LogtoCredentialStore::kKeychainService, QString()));
    if (store) {
        credentials.storeSignInTokens({.accessToken = arguments[1], .refreshToken = arguments[2],
                                       .idToken = arguments[3], .scope = QStringLiteral("openid"), .expiresIn = 3600},
                                      credentials.generation());
        clog(LogLevel::info, QStringLiteral("Credential probe stored a sign-in"));
    }
    print(credentials.snapshot());
    Platform::LogRegistry::shared().flush();
    return 0;
}
