#pragma once

#include "Platform/Error.h"

#include <QHashFunctions>

namespace ZarnKit {

// Failures of the sign-in steps and the contact checks. They carry no texts of
// their own: screens word them, logs show the case name.
class AuthError : public Platform::Error {
public:
    enum class Case { missingAuthSession, missingVerificationId, invalidEmail, invalidPhoneNumber, missingAccessToken };

    explicit AuthError(Case kind) : case_(kind) {}
    static AuthError missingAuthSession() { return AuthError(Case::missingAuthSession); }
    static AuthError missingVerificationId() { return AuthError(Case::missingVerificationId); }
    static AuthError invalidEmail() { return AuthError(Case::invalidEmail); }
    static AuthError invalidPhoneNumber() { return AuthError(Case::invalidPhoneNumber); }
    static AuthError missingAccessToken() { return AuthError(Case::missingAccessToken); }

    Case kind() const { return case_; }

    QString describe() const override;
    QString localizedDescription() const override;

    friend bool operator==(const AuthError& a, const AuthError& b) { return a.case_ == b.case_; }

private:
    Case case_;
};

inline size_t qHash(const AuthError& error, size_t seed = 0) { return ::qHash(int(error.kind()), seed); }

}  // namespace ZarnKit
