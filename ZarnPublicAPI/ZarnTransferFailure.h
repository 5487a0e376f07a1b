#pragma once

#include "Platform/Cancellation.h"
#include "Platform/RedirectLoop.h"

namespace ZarnPublicAPI {

// Throws for a transfer that ended without an answer: Platform::CancelledError
// when it was cancelled, ZarnNetworkError when it timed out (idle or past its
// deadline) or its redirects were refused. Returns for an answer, which the
// caller judges.
void throwIfUnanswered(const Platform::RedirectOutcome& outcome, const Platform::CancellationToken& cancellation);

}  // namespace ZarnPublicAPI
