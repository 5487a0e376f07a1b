#pragma once

#include "Platform/Error.h"

#include <QString>

#include <optional>

namespace ZarnKit {

// An answer of the image server that the download service refuses.
class WallpaperDownloadError : public Platform::Error {
public:
    enum class Case { httpStatus, unsupportedContentType, invalidResponse };

    static WallpaperDownloadError httpStatus(int statusCode) { return {Case::httpStatus, statusCode, std::nullopt}; }
    // `mimeType` as the server sent it; none when it sent no type.
    static WallpaperDownloadError unsupportedContentType(std::optional<QString> mimeType)
    {
        return {Case::unsupportedContentType, 0, std::move(mimeType)};
    }
    static WallpaperDownloadError invalidResponse() { return {Case::invalidResponse, 0, std::nullopt}; }

    Case kind() const { return case_; }
    // The status of `httpStatus`; 0 otherwise.
    int statusCode() const { return statusCode_; }
    // The type of `unsupportedContentType`; none otherwise.
    const std::optional<QString>& mimeType() const { return mimeType_; }

    QString errorDescription() const;
    // "httpStatus(404)", "unsupportedContentType(Optional(\"text/html\"))", "invalidResponse".
    QString describe() const override;
    QString localizedDescription() const override { return errorDescription(); }

    friend bool operator==(const WallpaperDownloadError& a, const WallpaperDownloadError& b)
    {
        return a.case_ == b.case_ && a.statusCode_ == b.statusCode_ && a.mimeType_ == b.mimeType_;
    }

private:
    WallpaperDownloadError(Case kind, int statusCode, std::optional<QString> mimeType)
        : case_(kind), statusCode_(statusCode), mimeType_(std::move(mimeType))
    {
    }

    Case case_;
    int statusCode_;
    std::optional<QString> mimeType_;
};

}  // namespace ZarnKit
