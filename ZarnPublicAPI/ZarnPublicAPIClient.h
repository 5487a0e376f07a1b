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

    // `session` must outlive the client, and the client its calls. The time-out
    // counts from the last progress of a request; tests give a shorter one.
    ZarnPublicAPIClient(ZarnPublicAPIConfiguration configuration, QNetworkAccessManager* session,
                        ContextProvider contextProvider, RequestLogger requestLogger = {},
                        std::chrono::milliseconds requestTimeout = kRequestTimeout);

    const ZarnPublicAPIConfiguration& configuration() const { return configuration_; }
    QNetworkAccessManager* session() const { return session_; }
    const ContextProvider& contextProvider() const { return contextProvider_; }
    const RequestLogger& requestLogger() const { return requestLogger_; }
    std::chrono::milliseconds requestTimeout() const { return requestTimeout_; }

    using ZarnPublicWallpaperProviding::fetchRandomWallpaper;
    using ZarnPublicWallpaperProviding::fetchTodayWallpaper;
    using ZarnPublicWallpaperProviding::fetchWallpaperDetail;

    QCoro::Task<ZarnTodayWallpaper> fetchTodayWallpaper(std::optional<QString> targetResolution) override;
    QCoro::Task<ZarnWallpaper> fetchRandomWallpaper(std::optional<QString> targetResolution) override;
    QCoro::Task<ZarnWallpaper> fetchWallpaperDetail(qint64 id, std::optional<QString> targetResolution) override;

private:
    // One signed GET; returns the body of a 2xx answer.
    QCoro::Task<QByteArray> exchange(QString path, std::optional<QString> targetResolution) const;

    const ZarnPublicAPIConfiguration configuration_;
    QNetworkAccessManager* const session_;
    const ContextProvider contextProvider_;
    const RequestLogger requestLogger_;
    const std::chrono::milliseconds requestTimeout_;
};

}  // namespace ZarnPublicAPI
