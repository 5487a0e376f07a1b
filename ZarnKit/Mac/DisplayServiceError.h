#pragma once

#include "Platform/Error.h"

namespace ZarnKit {

// A display target that means no attached screen.
class DisplayServiceError : public Platform::Error {
public:
    enum class Case { displayDisconnected, noDisplays };

    // `name` is the one stored in the target.
    static DisplayServiceError displayDisconnected(QString name) { return DisplayServiceError(Case::displayDisconnected, std::move(name)); }
    static DisplayServiceError noDisplays() { return DisplayServiceError(Case::noDisplays, {}); }

    Case kind() const { return case_; }
    // The display's name of `displayDisconnected`; empty for `noDisplays`.
    const QString& name() const { return name_; }

    QString describe() const override;
    QString localizedDescription() const override;

    friend bool operator==(const DisplayServiceError& a, const DisplayServiceError& b)
    {
        return a.case_ == b.case_ && a.name_ == b.name_;
    }

private:
    DisplayServiceError(Case kind, QString name) : case_(kind), name_(std::move(name)) {}

    Case case_;
    QString name_;
};

}  // namespace ZarnKit
