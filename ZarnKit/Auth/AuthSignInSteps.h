#pragma once

#include <QHashFunctions>
#include <QString>

#include <memory>

namespace ZarnKit {

class NewWeChatRegistrationSession;

// What the user typed on the first screen of the one-time-code sign-in.
struct AuthFirstStep {
    enum class Kind { email, phone };

    static AuthFirstStep email(QString text) { return {Kind::email, std::move(text)}; }
    static AuthFirstStep phone(QString text) { return {Kind::phone, std::move(text)}; }

    Kind kind = Kind::email;
    // As typed; trimmed before it is checked and sent.
    QString text;

    bool operator==(const AuthFirstStep&) const = default;
};

inline size_t qHash(const AuthFirstStep& step, size_t seed = 0)
{
    return qHashMulti(seed, int(step.kind), step.text);
}

// How a first step ended.
struct AuthFirstStepResult {
    enum class Kind {
        // A WeChat registration still needs a verified contact.
        contactRequired,
        // A code was sent; the second step may follow.
        awaitingVerificationCode,
        // The user is signed in.
        completed,
    };

    static AuthFirstStepResult contactRequired(std::shared_ptr<NewWeChatRegistrationSession> session)
    {
        return {Kind::contactRequired, std::move(session)};
    }
    static AuthFirstStepResult awaitingVerificationCode() { return {Kind::awaitingVerificationCode, {}}; }
    static AuthFirstStepResult completed() { return {Kind::completed, {}}; }

    Kind kind = Kind::awaitingVerificationCode;
    // Set for contactRequired only.
    std::shared_ptr<NewWeChatRegistrationSession> registration;

    bool operator==(const AuthFirstStepResult&) const = default;
};

// The identifier of the first step again and the code the user received.
struct AuthSecondStep {
    using Kind = AuthFirstStep::Kind;

    static AuthSecondStep email(QString email, QString code) { return {Kind::email, std::move(email), std::move(code)}; }
    static AuthSecondStep phone(QString phone, QString code) { return {Kind::phone, std::move(phone), std::move(code)}; }

    Kind kind = Kind::email;
    // Both as typed; trimmed before they are sent.
    QString identifier;
    QString code;

    bool operator==(const AuthSecondStep&) const = default;
};

inline size_t qHash(const AuthSecondStep& step, size_t seed = 0)
{
    return qHashMulti(seed, int(step.kind), step.identifier, step.code);
}

}  // namespace ZarnKit
