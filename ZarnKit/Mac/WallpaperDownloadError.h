#pragma once

#include "Platform/Error.h"

#include <QString>

#include <optional>

namespace ZarnKit {

// An answer of the image server that the download service refuses.
class WallpaperDownloadError : public Platform::Error {
public:
    enum class Case { httpStatus, unsupportedContentType, invalidResponse, tooLarge, notAPicture };

    static WallpaperDownloadError httpStatus(int statusCode) { return {Case::httpStatus, statusCode, std::nullopt}; }
    // `mimeType` as the server sent it; none when it sent no type.
    static WallpaperDownloadError unsupportedContentType(std::optional<QString> mimeType)
    {
        return {Case::unsupportedContentType, 0, std::move(mimeType)};
    }
    static WallpaperDownloadError invalidResponse() { return {Case::invalidResponse, 0, std::nullopt}; }
    // The answer declared or sent more than `largestBytes`.
    static WallpaperDownloadError tooLarge(qint64 largestBytes) { return {Case::tooLarge, 0, std::nullopt, largestBytes}; }
    // An image type whose bytes are no picture this program decodes; `reason` says why.
    static WallpaperDownloadError notAPicture(QString reason) { return {Case::notAPicture, 0, std::nullopt, 0, std::move(reason)}; }

    Case kind() const { return case_; }
    // The status of `httpStatus`; 0 otherwise.
    int statusCode() const { return statusCode_; }
    // The type of `unsupportedContentType`; none otherwise.
    const std::optional<QString>& mimeType() const { return mimeType_; }
    // The limit of `tooLarge`; 0 otherwise.
    qint64 largestBytes() const { return largestBytes_; }
    // The reason of `notAPicture`; empty otherwise.
    const QString& reason() const { return reason_; }

    QString errorDescription() const;
    // "httpStatus(404)", "unsupportedContentType(Optional(\"text/html\"))", "invalidResponse",
    // "tooLarge(268435456)", "notAPicture(\"<reason>\")".
    QString describe() const override;
    QString localizedDescription() const override { return errorDescription(); }

    friend bool operator==(const WallpaperDownloadError& a, const WallpaperDownloadError& b)
    {
        return a.case_ == b.case_ && a.statusCode_ == b.statusCode_ && a.mimeType_ == b.mimeType_ &&
               a.largestBytes_ == b.largestBytes_ && a.reason_ == b.reason_;
    }

private:
    WallpaperDownloadError(Case kind, int statusCode, std::optional<QString> mimeType, qint64 largestBytes = 0,
                           QString reason = {})
        : case_(kind), statusCode_(statusCode), mimeType_(std::move(mimeType)), largestBytes_(largestBytes),
          reason_(std::move(reason))
    {
    }

    Case case_;
    int statusCode_;
    std::optional<QString> mimeType_;
    qint64 largestBytes_;
    QString reason_;
};

}  // namespace ZarnKit
