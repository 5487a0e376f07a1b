/*
 * Holds the plugins that sendLegacyRequest() runs around a request, apart from the signing one.
 * DefaultParametersPlugin adds headers that describe the app, the system and the display, before
 * the signature is made over them. ZarnNetworkLoggerPlugin writes one line before sending and one
 * for the outcome, using the formatting functions of the network diagnostics. The path helper is
 * shared with the signing plugin.
 */
#include "LegacyPlugins.h"

#include "LegacyAPINetworkDiagnostics.h"

#include "ZarnKit/API/ZarnDisplay.h"
#include "ZarnKit/AppManager.h"
#include "ZarnKit/Logging.h"

#include "Velmora/AppEnv.h"
#include "Velmora/PersistStore.h"

#include "Platform/Overloaded.h"
#include "Platform/Timestamp.h"

#include <QTimeZone>

#include <charconv>

namespace ZarnKit::Legacy {

QString timestampHeaderText(double secondsSince1970)
{
    char buffer[64];
    // Fixed notation: the shortest form alone would turn 1e9 into "1e+09".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, secondsSince1970, std::chars_format::fixed);
    // to_chars writes no terminating null, so the length comes from the end pointer it returns.
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Whole seconds come out without a decimal point and get one here: 1e9 becomes "1000000000.0",
    // while 1.5 stays "1.5".
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

HTTPRequest DefaultParametersPlugin::prepare(HTTPRequest request, const ZarnAPI&) const
{
    const ZarnDisplay::SizeTexts display = ZarnDisplay::sizeTexts();
    const std::pair<QByteArray, QString> headers[] = {
        {"ZARN-TS", timestampHeaderText(Platform::Timestamp::now().secondsSince1970())},
        {"ZARN-LANG", AppManager::languageCode()},
        {"ZARN-BUILD", Velmora::AppEnv::build()},
        {"ZARN-REGION", Velmora::AppEnv::countryCode()},
        {"ZARN-OS", QStringLiteral("macos")},
        {"ZARN-OSV", Velmora::AppEnv::osVersion()},
        {"ZARN-DID", Velmora::PersistStore::shared().uuid()},
        {"ZARN-TZ", QString::fromUtf8(QTimeZone::systemTimeZoneId())},
        {"ZARN-DS", display.displaySize},
        {"ZARN-DSN", display.nativeDisplaySize},
    };
    // The spelling of the names matters beyond looks: HTTPSignaturePlugin keeps fields by the
    // exact prefix "ZARN-", so one left in other letter case would not be signed.
    for (const auto& [name, value] : headers) {
        // Removed first so that the name is written as given here.
        request.headers.remove(name);
        request.headers.update(name, value.toUtf8());
    }
    return request;
}

QString pathWithoutTrailingSlash(const QUrl& url)
{
    QString path = url.path(QUrl::FullyDecoded);
    // Cuts one slash at most, and leaves the root alone: "/a/" becomes "/a", "/a//" becomes "/a/"
    // and "/" stays. HTTPSignaturePlugin signs this result, so a change here changes the
    // signatures.
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

namespace {

void logLine(const QString& line)
{
    clogAt(LogLevel::info, line, QString::fromUtf8(__FILE__), QStringLiteral("outputItems(_:)"), __LINE__);
}

}  // namespace

void ZarnNetworkLoggerPlugin::willSend(const HTTPRequest& request, const ZarnAPI&) const
{
    // Runs after all plugins have prepared the request, so the line shows its final method and
    // URL.
    logLine(QStringLiteral("Request: ") + QString::fromUtf8(request.method) + QLatin1Char(' ') +
            describeURL(request.url.url()) + QStringLiteral("; ") + describeProcess());
}

void ZarnNetworkLoggerPlugin::didReceive(const LegacyResult& result, const ZarnAPI& target) const
{
    std::visit(Platform::Overloaded{
                   [](const HTTPResponse& response) {
                       // An answer such as a 404 is logged here too and not as a failure, because
                       // sendLegacyRequest() checks the status only after this call.
                       logLine(QStringLiteral("Response: status code: %1, url: %2")
                                   .arg(response.statusCode)
                                   .arg(pathWithoutTrailingSlash(response.url)));
                   },
                   [&target](const LegacyAPIError& error) {
                       QStringList parts{QStringLiteral("target=") + target.description(), describeProcess()};
                       // For an underlying failure the cause is described directly, without the
                       // LegacyAPIError around it. The wrapper itself is described for the other
                       // kinds, or when there is no cause.
                       const Platform::Error* described = &error;
                       if (error.kind() == LegacyAPIError::Kind::underlying) {
                           const auto& response = error.response();
                           parts << QStringLiteral("request=") +
                                        describeURL(response ? std::optional(response->url) : std::nullopt)
                                 << QStringLiteral("response=") + describeResponse(response);
                           if (error.cause()) described = error.cause().get();
                       }
                       parts << QStringLiteral("error=") + describeError(errorReport(*described));
                       logLine(QStringLiteral("Response Failure: ") + parts.join(QStringLiteral("; ")));
                   },
               },
               result);
}

void NetworkAnalyticsPlugin::willSend(const HTTPRequest& request, const ZarnAPI& target) const
{
    [[maybe_unused]] const QString path = target.path();
    [[maybe_unused]] const QByteArray method = request.method;
}

void NetworkAnalyticsPlugin::didReceive(const LegacyResult& result, const ZarnAPI&) const
{
    if (const auto* error = std::get_if<LegacyAPIError>(&result)) {
        [[maybe_unused]] const auto code = static_cast<int>(error->kind());
    }
}

}  // namespace ZarnKit::Legacy
