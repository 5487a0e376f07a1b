#pragma once

#include "ZarnKit/RawValue.h"

#include "Platform/Json.h"
#include "Platform/RawEnum.h"

#include <QString>

#include <optional>

namespace ZarnKit {

// The event of a sign-in experience interaction. `register` is a keyword in
// C++, so that case carries a trailing underscore; its raw value is unchanged.
enum class LogtoInteractionEvent { signIn, register_, forgotPassword };

inline constexpr auto kLogtoInteractionEventRawValues = Platform::makeRawValueTable<LogtoInteractionEvent>(
    std::pair{LogtoInteractionEvent::signIn, "SignIn"}, std::pair{LogtoInteractionEvent::register_, "Register"},
    std::pair{LogtoInteractionEvent::forgotPassword, "ForgotPassword"});

inline QString toRaw(LogtoInteractionEvent event) { return kLogtoInteractionEventRawValues.toRaw(event); }

template <>
inline std::optional<LogtoInteractionEvent> fromRaw<LogtoInteractionEvent>(QStringView raw)
{
    return kLogtoInteractionEventRawValues.fromRaw(raw);
}

}  // namespace ZarnKit

template <>
struct Platform::Json::Codec<ZarnKit::LogtoInteractionEvent>
    : Platform::Json::RawTextCodec<ZarnKit::LogtoInteractionEvent, ZarnKit::kLogtoInteractionEventRawValues> {};
