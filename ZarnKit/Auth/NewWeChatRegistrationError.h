/*
 * Gives the WeChat registration steps an error type that is told apart by its case alone. The
 * session throws it through the named factories, callers branch on kind(), and describe() and
 * localizedDescription() supply the log name and the user's text. Equality and hash both use only
 * the case.
 */
#pragma once

#include "Platform/Error.h"

#include <QHashFunctions>

namespace ZarnKit {

// Failures of the WeChat registration session, and the busy and
// superseded-attempt answers of every sign-in step.
class NewWeChatRegistrationError : public Platform::Error {
public:
    enum class Case {
        weChatUnavailable,
        closed,
        operationInProgress,
        verificationCodeRequired,
        // Thrown for several causes: a superseded attempt, an interaction that is gone or has
        // changed, a submit of unknown outcome, and a failed redirect.
        verificationRequired,
        // Thrown once creation has started, because a new contact could no longer be swapped in.
        completionPending,
    };

    explicit NewWeChatRegistrationError(Case kind) : case_(kind) {}
    static NewWeChatRegistrationError weChatUnavailable() { return NewWeChatRegistrationError(Case::weChatUnavailable); }
    static NewWeChatRegistrationError closed() { return NewWeChatRegistrationError(Case::closed); }
    static NewWeChatRegistrationError operationInProgress() { return NewWeChatRegistrationError(Case::operationInProgress); }
    static NewWeChatRegistrationError verificationCodeRequired()
    {
        return NewWeChatRegistrationError(Case::verificationCodeRequired);
    }
    static NewWeChatRegistrationError verificationRequired() { return NewWeChatRegistrationError(Case::verificationRequired); }
    static NewWeChatRegistrationError completionPending() { return NewWeChatRegistrationError(Case::completionPending); }

    Case kind() const { return case_; }

    QString describe() const override;
    QString localizedDescription() const override;

    friend bool operator==(const NewWeChatRegistrationError& a, const NewWeChatRegistrationError& b)
    {
        return a.case_ == b.case_;
    }

private:
    Case case_;
};

// The global qHash is named in full because this overload hides it, and an int argument brings in
// no other namespace.
inline size_t qHash(const NewWeChatRegistrationError& error, size_t seed = 0) { return ::qHash(int(error.kind()), seed); }

}  // namespace ZarnKit
