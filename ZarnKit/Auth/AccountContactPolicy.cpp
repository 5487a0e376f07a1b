#include "AccountContactPolicy.h"

namespace ZarnKit {

namespace {

bool isPresent(const std::optional<QString>& contact)
{
    return contact && !contact->trimmed().isEmpty();
}

}  // namespace

bool AccountContactPolicy::canRemove(AccountContactKind, const std::optional<QString>& primaryEmail,
                                     const std::optional<QString>& primaryPhone)
{
    // The kind to remove does not matter: removing either needs both now.
    return isPresent(primaryEmail) && isPresent(primaryPhone);
}

}  // namespace ZarnKit
