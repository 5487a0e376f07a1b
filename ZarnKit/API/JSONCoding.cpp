/*
 * Maps each decoder or encoder choice to the date form that decodeJSON and encodeJSON put in force
 * for one call, with seconds since 2001 as the fallback.
 */
#include "JSONCoding.h"

#include "ZarnKit/DateHelpers.h"

namespace ZarnKit {

namespace {
constexpr Platform::Json::DateForm kISO8601{ISO8601DateCodec::read, ISO8601DateCodec::write};
}  // namespace

const Platform::Json::DateForm* dateForm(JSONDecoder decoder)
{
    return decoder == JSONDecoder::pipeline ? &kISO8601 : &Platform::Json::secondsSince2001DateForm();
}

const Platform::Json::DateForm* dateForm(JSONEncoder encoder)
{
    return encoder == JSONEncoder::iso8601withFractionalSeconds ? &kISO8601 : &Platform::Json::secondsSince2001DateForm();
}

}  // namespace ZarnKit
