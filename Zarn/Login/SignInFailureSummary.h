#pragma once

#include <QString>

#include <exception>

namespace Zarn {

// A sign-in failure as a log line may carry it: the error's kind and case, an
// HTTP status and the service's error code. Never the typed address or number,
// an answer's body or its message, which can echo them.
QString signInFailureSummary(const std::exception_ptr& failure);

}  // namespace Zarn
