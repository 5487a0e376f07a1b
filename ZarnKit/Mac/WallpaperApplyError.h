#pragma once

#include "Platform/Error.h"

#include <QHashFunctions>

namespace ZarnKit {

// Why the apply coordinator refused or ended a change.
class WallpaperApplyError : public Platform::Error {
public:
    enum class Case { alreadyInProgress, invalidImageURL, allDisplaysFailed };

    explicit WallpaperApplyError(Case kind) : case_(kind) {}
    static WallpaperApplyError alreadyInProgress() { return WallpaperApplyError(Case::alreadyInProgress); }
    static WallpaperApplyError invalidImageURL() { return WallpaperApplyError(Case::invalidImageURL); }
    static WallpaperApplyError allDisplaysFailed() { return WallpaperApplyError(Case::allDisplaysFailed); }

    Case kind() const { return case_; }

    QString describe() const override;
    QString localizedDescription() const override;

    friend bool operator==(const WallpaperApplyError& a, const WallpaperApplyError& b) { return a.case_ == b.case_; }

private:
    Case case_;
};

inline size_t qHash(const WallpaperApplyError& error, size_t seed = 0) { return ::qHash(int(error.kind()), seed); }

}  // namespace ZarnKit
