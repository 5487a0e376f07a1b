/*
 * Asks for the explore page with one GET without parameters through send(); a failure leaves
 * through the co_await, before the second log line is reached.
 */
#include "ZarnNextAPI.h"

#include "ZarnKit/Logging.h"

namespace ZarnKit {

QCoro::Task<ExploreResponse> ZarnNextAPI::fetchExploreData(Platform::CancellationToken token)
{
    clog(LogLevel::info, QStringLiteral("Fetching explore data, base url: ") + currentBaseURL());
    Request request{.path = QStringLiteral("/explore")};
    const ExploreResponse response =
        co_await send<ExploreResponse>(std::move(request), JSONDecoder::pipeline, std::move(token));
    clog(LogLevel::info, QStringLiteral("Received explore data with ID: ") + logExcerpt(response.id));
    co_return response;
}

}  // namespace ZarnKit
