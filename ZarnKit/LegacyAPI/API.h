#pragma once

#include "LegacyAPIError.h"
#include "LegacyPlugins.h"
#include "ZarnAPI.h"

#include "ZarnKit/JSONHelpers.h"

#include <QCoroTask>

#include <memory>

namespace ZarnKit::Legacy {

// Sends one target through the plugins (default headers, signature, logger,
// analytics) over a session of its own whose only monitor is a
// LegacyAPINetworkMonitor. Answers outside 200 to 299 fail with
// LegacyAPIError::statusCode, everything that fails beneath with
// LegacyAPIError::underlying. Never retried.
QCoro::Task<HTTPResponse> sendLegacyRequest(ZarnAPI target);

// The plugins of every legacy request, in the order they are called.
QList<std::shared_ptr<const LegacyRequestPlugin>> legacyRequestPlugins();

// One legacy request whose body decodes as T.
template <typename T>
class API {
public:
    explicit API(ZarnAPI target) : target_(std::move(target)) {}

    const ZarnAPI& target() const { return target_; }

    // Throws LegacyAPIError.
    QCoro::Task<T> createRequest() const
    {
        const HTTPResponse response = co_await sendLegacyRequest(target_);
        co_return decoded(response);
    }

private:
    static T decoded(const HTTPResponse& response)
    {
        if (response.body.isEmpty())
            throw LegacyAPIError::decoding(
                std::make_shared<const HTTPError>(HTTPError::emptyBody(response.statusCode, response.url)), response);
        try {
            return fromJSONData<T>(response.body);
        } catch (const Platform::Json::DecodingError& error) {
            throw LegacyAPIError::decoding(std::make_shared<const Platform::Json::DecodingError>(error), response);
        }
    }

    ZarnAPI target_;
};

}  // namespace ZarnKit::Legacy
