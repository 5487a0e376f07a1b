#pragma once

#include "Platform/Error.h"

#include <QString>

#include <optional>

namespace ZarnKit {

// The failure of a shortcut action, with the text a user is shown.
class IntentsError : public Platform::Error {
public:
    enum class Case { couldNotFetchWallpaper, invalidParameter, missingWallpaper, downloadFailed, incompatibleVersion };

    static IntentsError couldNotFetchWallpaper(QString message) { return {Case::couldNotFetchWallpaper, std::move(message)}; }
    static IntentsError invalidParameter(QString text) { return {Case::invalidParameter, std::move(text)}; }
    static IntentsError missingWallpaper() { return {Case::missingWallpaper, {}}; }
    static IntentsError downloadFailed() { return {Case::downloadFailed, {}}; }
    static IntentsError incompatibleVersion() { return {Case::incompatibleVersion, {}}; }

    Case kind() const { return case_; }
    // The message or text of the two cases that carry one; empty otherwise.
    const QString& payload() const { return payload_; }

    // The case with its payload, as in log lines: invalidParameter(text: "4x").
    // Here and in the description the payload is quoted short and escaped
    // (Velmora::quotedExcerpt): it may be anything a caller sent.
    QString describe() const override;
    // The case's text in the interface language; always present.
    std::optional<QString> errorDescription() const;
    QString localizedDescription() const override { return *errorDescription(); }
    // The description, or "Unkown error" without one.
    QString localizedStringResource() const;

    friend bool operator==(const IntentsError& a, const IntentsError& b)
    {
        return a.case_ == b.case_ && a.payload_ == b.payload_;
    }

private:
    IntentsError(Case value, QString payload) : case_(value), payload_(std::move(payload)) {}

    Case case_;
    QString payload_;
};

}  // namespace ZarnKit
