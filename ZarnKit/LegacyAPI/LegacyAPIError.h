#pragma once

#include "ZarnKit/API/HTTPResponse.h"

#include "Platform/Error.h"

#include <memory>
#include <optional>

namespace ZarnKit::Legacy {

// How a legacy API request fails: an answer outside 200 to 299, a failure
// beneath (transport, cancellation), or a body that is not the result's JSON.
class LegacyAPIError : public Platform::Error {
public:
    enum class Kind { statusCode, underlying, decoding };

    static LegacyAPIError statusCode(HTTPResponse response);
    static LegacyAPIError underlying(std::shared_ptr<const Platform::Error> cause,
                                     std::optional<HTTPResponse> response = std::nullopt);
    static LegacyAPIError decoding(std::shared_ptr<const Platform::Error> cause, HTTPResponse response);

    Kind kind() const { return kind_; }
    const std::optional<HTTPResponse>& response() const { return response_; }
    const std::shared_ptr<const Platform::Error>& cause() const { return cause_; }

    QString describe() const override;
    QString localizedDescription() const override;

private:
    LegacyAPIError(Kind kind, std::shared_ptr<const Platform::Error> cause, std::optional<HTTPResponse> response)
        : kind_(kind), cause_(std::move(cause)), response_(std::move(response))
    {
    }

    Kind kind_;
    std::shared_ptr<const Platform::Error> cause_;
    std::optional<HTTPResponse> response_;
};

}  // namespace ZarnKit::Legacy
