/*
 * Defines the error for refusing to remove an account's last contact, as a value that can be
 * compared and hashed by its case alone.
 */
#pragma once

#include "Platform/Error.h"

#include <QHashFunctions>

namespace ZarnKit {

// A contact removal refused by AccountContactPolicy.
class AccountContactRemovalError : public Platform::Error {
public:
    enum class Case { lastContactRequired };

    explicit AccountContactRemovalError(Case kind = Case::lastContactRequired) : case_(kind) {}
    static AccountContactRemovalError lastContactRequired() { return AccountContactRemovalError(Case::lastContactRequired); }

    Case kind() const { return case_; }

    QString describe() const override;
    QString localizedDescription() const override;

    friend bool operator==(const AccountContactRemovalError& a, const AccountContactRemovalError& b)
    {
        return a.case_ == b.case_;
    }

private:
    Case case_;
};

// Built from the same case that operator== compares, so equal errors hash alike; a field added to
// one belongs in both.
inline size_t qHash(const AccountContactRemovalError& error, size_t seed = 0) { return ::qHash(int(error.kind()), seed); }

}  // namespace ZarnKit
