#pragma once

#include "LegacyAPIError.h"
#include "ZarnAPI.h"

#include "ZarnKit/API/HTTPRequest.h"
#include "ZarnKit/API/HTTPResponse.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace ZarnKit::Legacy {

// What a request ended with, before the status check.
using LegacyResult = std::variant<HTTPResponse, LegacyAPIError>;

// The hooks of a legacy request, called for every plugin in list order:
// prepare (each gets the request the previous returned), will-send, then
// did-receive with the result, last process (which may replace it).
class LegacyRequestPlugin {
public:
    virtual ~LegacyRequestPlugin() = default;
    virtual HTTPRequest prepare(HTTPRequest request, const ZarnAPI& /*target*/) const { return request; }
    virtual void willSend(const HTTPRequest& /*request*/, const ZarnAPI& /*target*/) const {}
    virtual void didReceive(const LegacyResult& /*result*/, const ZarnAPI& /*target*/) const {}
    virtual LegacyResult process(LegacyResult result, const ZarnAPI& /*target*/) const { return result; }
};

// The current time as seconds since 1970 in the shortest decimal text that
// reads back alike, always with a fractional digit ("1714550400.0").
QString timestampHeaderText(double secondsSince1970);

// Sets the ten "ZARN-" headers (time, language, build, region, system,
// device, time zone, display sizes), replacing any of the same name.
class DefaultParametersPlugin : public LegacyRequestPlugin {
public:
    HTTPRequest prepare(HTTPRequest request, const ZarnAPI& target) const override;
};

// One "Request", "Response" or "Response Failure" line per step.
class ZarnNetworkLoggerPlugin : public LegacyRequestPlugin {
public:
    void willSend(const HTTPRequest& request, const ZarnAPI& target) const override;
    void didReceive(const LegacyResult& result, const ZarnAPI& target) const override;
};

// Reads what an analytics report would carry and reports nothing.
class NetworkAnalyticsPlugin : public LegacyRequestPlugin {
public:
    void willSend(const HTTPRequest& request, const ZarnAPI& target) const override;
    void didReceive(const LegacyResult& result, const ZarnAPI& target) const override;
};

// The decoded path of a URL without a trailing "/" (a lone "/" stays).
QString pathWithoutTrailingSlash(const QUrl& url);

}  // namespace ZarnKit::Legacy
