#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace ZarnKit {

enum class AccountContactKind { email, phone };

inline size_t qHash(AccountContactKind kind, size_t seed = 0) noexcept { return ::qHash(int(kind), seed); }

// Keeps every account reachable: a primary contact may go only while the
// other one stays.
class AccountContactPolicy {
public:
    AccountContactPolicy() = delete;

    // True exactly when both contacts are present (given and not blank), for
    // either kind.
    static bool canRemove(AccountContactKind kind, const std::optional<QString>& primaryEmail,
                          const std::optional<QString>& primaryPhone);
};

}  // namespace ZarnKit
