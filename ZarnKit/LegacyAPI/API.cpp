/*
 * Sends one legacy request from start to end. The target is turned into an HTTPRequest, each
 * plugin prepares it and is told of the sending, and a session made for this call sends it. The
 * outcome, answer or HTTPError, goes through the plugins' didReceive and then process, and only
 * what process leaves decides whether the caller gets a response or a LegacyAPIError.
 */
#include "API.h"

#include "HTTPSignaturePlugin.h"
#include "LegacyAPINetworkDiagnostics.h"

#include "ZarnKit/API/HTTPSession.h"

#include "Platform/BuildSettings.h"

#include <QNetworkAccessManager>

namespace ZarnKit::Legacy {

QList<std::shared_ptr<const LegacyRequestPlugin>> legacyRequestPlugins()
{
    // The order matters: the signature covers the "ZARN-" headers that DefaultParametersPlugin
    // writes, so that plugin has to prepare the request first.
    return {std::make_shared<DefaultParametersPlugin>(),
            std::make_shared<HTTPSignaturePlugin>(Platform::BuildSettings::legacyAPISecret()),
            std::make_shared<ZarnNetworkLoggerPlugin>(), std::make_shared<NetworkAnalyticsPlugin>()};
}

QCoro::Task<HTTPResponse> sendLegacyRequest(ZarnAPI target)
{
    const auto plugins = legacyRequestPlugins();

    HTTPRequest request;
    request.method = target.method();
    request.url = RequestURL(target.urlText());
    request.headers = target.headers();
    request.validate = false;  // the status is checked below, after the plugins saw the answer
    request.retryPolicy = HTTPRetryPolicy::none();
    for (const auto& plugin : plugins) request = plugin->prepare(std::move(request), target);
    for (const auto& plugin : plugins) plugin->willSend(request, target);

    // A session of its own per request, so that its monitor sees this request only.
    auto manager = std::make_unique<QNetworkAccessManager>();
    HTTPSessionConfiguration configuration;
    configuration.retryPolicy = HTTPRetryPolicy::none();
    configuration.eventMonitors = {std::make_shared<LegacyAPINetworkMonitor>(target.description())};
    // The session gets a bare pointer to the manager, which is declared earlier and therefore
    // destroyed after it.
    const HTTPSession session(manager.get(), std::move(configuration));

    // A starting value only; both the answer and the catch below replace it.
    LegacyResult result = LegacyAPIError::underlying(nullptr);
    try {
        result = co_await session.send(request);
    } catch (const HTTPError& error) {
        result = LegacyAPIError::underlying(std::make_shared<const HTTPError>(error));
    }
    for (const auto& plugin : plugins) plugin->didReceive(result, target);
    for (const auto& plugin : plugins) result = plugin->process(std::move(result), target);

    if (const auto* error = std::get_if<LegacyAPIError>(&result)) throw *error;
    const HTTPResponse& response = std::get<HTTPResponse>(result);
    // Checked last, so plugins receive a 404 as an HTTPResponse, not as an error.
    if (response.statusCode < 200 || response.statusCode > 299) throw LegacyAPIError::statusCode(response);
    co_return response;
}

}  // namespace ZarnKit::Legacy
