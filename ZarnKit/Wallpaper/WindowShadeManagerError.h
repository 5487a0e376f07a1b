/*
 * An error value with a single case, made through its named factory and compared and hashed by
 * that case, so two instances are equal.
 */
#pragma once

#include "Platform/Error.h"

namespace ZarnKit {

// The window-shade supply's failure: the server sent an empty batch.
class WindowShadeManagerError : public Platform::Error {
public:
    enum class Case { noWallpaperFound };

    static WindowShadeManagerError noWallpaperFound() { return WindowShadeManagerError(Case::noWallpaperFound); }

    Case kind() const { return case_; }
    QString describe() const override;
    QString localizedDescription() const override;

    friend bool operator==(const WindowShadeManagerError& a, const WindowShadeManagerError& b)
    {
        return a.case_ == b.case_;
    }

private:
    explicit WindowShadeManagerError(Case value) : case_(value) {}
    Case case_;
};

// Hashes the same case value that operator== compares, so equal errors hash alike under one seed.
size_t qHash(const WindowShadeManagerError& error, size_t seed = 0);

}  // namespace ZarnKit
