#pragma once

#include "Platform/Error.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace ZarnKit {

// Why the apply coordinator refused or ended a change.
class WallpaperApplyError : public Platform::Error {
public:
    enum class Case { alreadyInProgress, invalidImageURL, allDisplaysFailed };

    explicit WallpaperApplyError(Case kind, std::optional<QString> reason = std::nullopt)
        : case_(kind), reason_(std::move(reason))
    {
    }
    static WallpaperApplyError alreadyInProgress() { return WallpaperApplyError(Case::alreadyInProgress); }
    static WallpaperApplyError invalidImageURL() { return WallpaperApplyError(Case::invalidImageURL); }
    // `reason`: what every display failed with, when it was the same for all.
    static WallpaperApplyError allDisplaysFailed(std::optional<QString> reason = std::nullopt)
    {
        return WallpaperApplyError(Case::allDisplaysFailed, std::move(reason));
    }

    Case kind() const { return case_; }
    const std::optional<QString>& reason() const { return reason_; }

    QString describe() const override;
    // The displays' common reason when there is one, so that the user reads
    // what to do about it (an unsupported desktop, a missing tool).
    QString localizedDescription() const override;

    friend bool operator==(const WallpaperApplyError& a, const WallpaperApplyError& b)
    {
        return a.case_ == b.case_ && a.reason_ == b.reason_;
    }

private:
    Case case_;
    std::optional<QString> reason_;
};

inline size_t qHash(const WallpaperApplyError& error, size_t seed = 0) { return ::qHash(int(error.kind()), seed); }

}  // namespace ZarnKit
