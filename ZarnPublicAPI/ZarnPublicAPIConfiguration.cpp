#include "ZarnPublicAPIConfiguration.h"

#include "Platform/BuildSettings.h"

namespace ZarnPublicAPI {

QString ZarnPublicAPIConfiguration::productionBaseURLText()
{
    static const QString text = [] {
        QString host = Platform::BuildSettings::publicAPIHost();
        while (host.endsWith(QLatin1Char('/'))) host.chop(1);
        // A value with a scheme names the whole origin, so that a local run can use a plain-HTTP peer.
        const QString origin = host.contains(QStringLiteral("://")) ? host : QStringLiteral("https://") + host;
        return origin + QStringLiteral("/v3");
    }();
    return text;
}

const ZarnPublicAPIConfiguration& ZarnPublicAPIConfiguration::production()
{
    static const ZarnPublicAPIConfiguration configuration{
        .baseURL = QUrl(productionBaseURLText()),
        .jwtSecret = Platform::BuildSettings::publicAPISecret().toUtf8(),
    };
    return configuration;
}

}  // namespace ZarnPublicAPI
