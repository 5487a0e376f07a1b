/*
 * Wraps one enumerator in a throwable error, made through a static maker per case and told apart
 * by kind(). The case is the whole state: the texts, equality and the hash all derive from it, so
 * two errors of the same case are interchangeable. A new case needs an enumerator and a text in
 * both describe() and localizedDescription().
 */
#pragma once

#include "Platform/Error.h"

#include <QHashFunctions>

namespace ZarnKit {

// Failures of adding a contact to a signed-in account. The texts are fixed
// English, not translated.
class ExistingAccountContactError : public Platform::Error {
public:
    enum class Case {
        weChatUnavailable,
        accountChanged,
        verificationRequired,
        verificationCodeRequired,
        closed,
        operationInProgress,
        completionPending,
    };

    explicit ExistingAccountContactError(Case kind) : case_(kind) {}
    static ExistingAccountContactError weChatUnavailable() { return ExistingAccountContactError(Case::weChatUnavailable); }
    static ExistingAccountContactError accountChanged() { return ExistingAccountContactError(Case::accountChanged); }
    static ExistingAccountContactError verificationRequired()
    {
        return ExistingAccountContactError(Case::verificationRequired);
    }
    static ExistingAccountContactError verificationCodeRequired()
    {
        return ExistingAccountContactError(Case::verificationCodeRequired);
    }
    static ExistingAccountContactError closed() { return ExistingAccountContactError(Case::closed); }
    static ExistingAccountContactError operationInProgress() { return ExistingAccountContactError(Case::operationInProgress); }
    static ExistingAccountContactError completionPending() { return ExistingAccountContactError(Case::completionPending); }

    Case kind() const { return case_; }

    QString describe() const override;
    QString localizedDescription() const override;

    friend bool operator==(const ExistingAccountContactError& a, const ExistingAccountContactError& b)
    {
        return a.case_ == b.case_;
    }

private:
    Case case_;
};

// Hashes the same case that operator== compares, so equal errors hash alike. The leading "::" is
// needed: inside this namespace an unqualified qHash finds this function first and hides Qt's
// overload for int.
inline size_t qHash(const ExistingAccountContactError& error, size_t seed = 0) { return ::qHash(int(error.kind()), seed); }

}  // namespace ZarnKit
