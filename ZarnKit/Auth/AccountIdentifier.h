#pragma once

#include <QHashFunctions>
#include <QString>

namespace ZarnKit {

// A contact of an account: an e-mail address or a telephone number, with the
// text as the user gave it.
class AccountIdentifier {
public:
    enum class Kind { email, phone };

    static AccountIdentifier email(QString text) { return AccountIdentifier(Kind::email, std::move(text)); }
    static AccountIdentifier phone(QString text) { return AccountIdentifier(Kind::phone, std::move(text)); }

    Kind kind() const { return kind_; }
    const QString& text() const { return text_; }

    // Throws AuthError::invalidEmail / invalidPhoneNumber when the text fails
    // its kind's validator. Phone numbers must already carry "+" and the
    // country code.
    void validate() const;

    friend bool operator==(const AccountIdentifier&, const AccountIdentifier&) = default;

private:
    AccountIdentifier(Kind kind, QString text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    QString text_;
};

inline size_t qHash(const AccountIdentifier& identifier, size_t seed = 0)
{
    return qHashMulti(seed, int(identifier.kind()), identifier.text());
}

}  // namespace ZarnKit
