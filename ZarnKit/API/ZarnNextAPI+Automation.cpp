/*
 * Fetches the automation configuration without going through send(), so that an answer with no
 * content can end as nullopt instead of a decoding error. Control runs from the signed headers to
 * the shared session, past two checks on the size of the body, and then to a decoder on a worker.
 * HTTP and decoding errors are logged here before they go on to the caller.
 */
#include "ZarnNextAPI.h"

#include "ZarnKit/Logging.h"

#include "Platform/DecodingPool.h"

namespace ZarnKit {

QCoro::Task<std::optional<AutomationConfig>> ZarnNextAPI::fetchAutomationConfig(Platform::CancellationToken token)
{
    clog(LogLevel::info, QStringLiteral("Fetching automation config..."));
    HTTPHeaders headers = co_await ZarnNextAPI::headers(false);
    HTTPRequest request{.url = RequestURL(joinedURLText(currentBaseURL(), QStringLiteral("/configs/automation"))),
                        .headers = std::move(headers)};
    QByteArray body;
    std::optional<HTTPError> failure;
    try {
        const HTTPResponse response = co_await HTTPSession::shared().send(std::move(request), std::move(token));
        body = response.data();
    } catch (const HTTPError& error) {
        failure = error;
    }
    if (failure) {
        clog(LogLevel::error, QStringLiteral("Failed to fetch automation config: ") + failure->localizedDescription());
        throw *failure;
    }
    // Only 204 and 205 come this far without a body.
    if (body.isEmpty()) {
        clog(LogLevel::info, QStringLiteral("No data received for automation config"));
        co_return std::nullopt;
    }
    // The check counts raw bytes: "{}" is two and ends here, while "{ }" is three and goes on to
    // the decoder.
    if (body.size() <= 2) {
        clog(LogLevel::info, QStringLiteral("Received empty automation config"));
        co_return std::nullopt;
    }
    std::optional<AutomationConfig> config;
    try {
        // The lambda holds its own QByteArray, so the bytes stay alive for the worker whatever
        // becomes of this coroutine's frame.
        QCoro::Task<AutomationConfig> decoding = Platform::decodeOnWorker(
            body.size(), [body] { return decodeJSON<AutomationConfig>(body, JSONDecoder::pipeline); });
        config = co_await std::move(decoding);
    } catch (const Platform::Json::DecodingError& error) {
        clog(LogLevel::error, QStringLiteral("Failed to decode automation config: ") + logExcerpt(error.localizedDescription()));
        throw;
    }
    clog(LogLevel::info, QStringLiteral("Received automation config with %1 shortcuts and %2 recommendations")
                             .arg(config->shortcuts.size())
                             .arg(config->recommendations.size()));
    co_return config;
}

}  // namespace ZarnKit
