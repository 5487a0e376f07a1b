#pragma once

#include "ZarnPublicAPIConfiguration.h"
#include "ZarnPublicWallpaperProviding.h"
#include "ZarnRequestContext.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ZarnPublicAPI {

// The client of the public wallpaper API. Immutable once made; every call is
// independent of the others. Each request carries a freshly signed bearer token.
class ZarnPublicAPIClient final : public ZarnPublicWallpaperProviding {
public:
    // Called once per request for the context the token is signed with.
    using ContextProvider = std::function<QCoro::Task<ZarnRequestContext>()>;
    // Takes one line per answered request, also a failing one.
    using RequestLogger = std::function<void(const QString&)>;

    static constexpr std::chrono::milliseconds kRequestTimeout{60'000};

    // `session` must outlive every call. A call keeps what else it needs alive
    // itself, so the client may be destroyed while its calls run. The time-out
    // counts from the last progress of a request; the deadline (none:
    // Platform::requestDeadline()) from its start. Tests give shorter ones.
    ZarnPublicAPIClient(ZarnPublicAPIConfiguration configuration, QNetworkAccessManager* session,
                        ContextProvider contextProvider, RequestLogger requestLogger = {},
                        std::chrono::milliseconds requestTimeout = kRequestTimeout,
                        std::optional<std::chrono::milliseconds> requestDeadline = std::nullopt);

    const ZarnPublicAPIConfiguration& configuration() const { return fields_->configuration; }
    QNetworkAccessManager* session() const { return fields_->session; }
    const ContextProvider& contextProvider() const { return fields_->contextProvider; }
    const RequestLogger& requestLogger() const { return fields_->requestLogger; }
    std::chrono::milliseconds requestTimeout() const { return fields_->requestTimeout; }

    using ZarnPublicWallpaperProviding::fetchRandomWallpaper;
    using ZarnPublicWallpaperProviding::fetchTodayWallpaper;
    using ZarnPublicWallpaperProviding::fetchWallpaperDetail;

    // Cancelling aborts the request (or sends none) and fails the call with
    // Platform::CancelledError.
    QCoro::Task<ZarnTodayWallpaper> fetchTodayWallpaper(std::optional<QString> targetResolution,
                                                        Platform::CancellationToken cancellation = {}) override;
    QCoro::Task<ZarnWallpaper> fetchRandomWallpaper(std::optional<QString> targetResolution,
                                                    Platform::CancellationToken cancellation = {}) override;
    QCoro::Task<ZarnWallpaper> fetchWallpaperDetail(qint64 id, std::optional<QString> targetResolution,
                                                    Platform::CancellationToken cancellation = {}) override;

private:
    struct Fields {
        ZarnPublicAPIConfiguration configuration;
        QNetworkAccessManager* session;
        ContextProvider contextProvider;
        RequestLogger requestLogger;
        std::chrono::milliseconds requestTimeout;
        std::optional<std::chrono::milliseconds> requestDeadline;
    };

    // The calls are static and hold the fields by shared ownership: nothing in
    // a suspended call points into the client object.
    template <typename Record>
    static QCoro::Task<Record> fetch(std::shared_ptr<const Fields> fields, QString path,
                                     std::optional<QString> targetResolution, Platform::CancellationToken cancellation);
    // One signed GET; returns the body of a 2xx answer.
    static QCoro::Task<QByteArray> exchange(std::shared_ptr<const Fields> fields, QString path,
                                            std::optional<QString> targetResolution,
                                            Platform::CancellationToken cancellation);

    const std::shared_ptr<const Fields> fields_;
};

}  // namespace ZarnPublicAPI
