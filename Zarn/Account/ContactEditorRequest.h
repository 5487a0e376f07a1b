#pragma once

#include "Zarn/Navigation/ScreenContext.h"

#include "ZarnKit/Auth/AccountIdentifier.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace Zarn {

// Which primary contact a contact editor handles.
enum class EditIdentifierType { email, phone };

// Whether the shown contact may be removed: yes; no, it is the account's last
// contact (it may still be changed); not known yet.
enum class IdentifierRemoval { allowed, lastContact, unknown };

// What the account pane hands the contact editor it opens.
struct ContactEditorRequest {
    EditIdentifierType type = EditIdentifierType::email;
    // The contact as the pane shows it (a telephone number in display form);
    // absent when the account has none.
    std::optional<QString> currentValue;
    // The contacts that can receive the code that proves the user's identity.
    QList<ZarnKit::AccountIdentifier> verificationOptions;
    bool canCompleteWeChatContact = false;
    IdentifierRemoval removal = IdentifierRemoval::unknown;
    // Called after a successful change or removal, before the editor closes.
    std::function<void()> onSuccess;
};

// The editor's title: "Set Email" / "Change Email", "Set Phone" / "Change Phone".
QString contactEditorTitle(const ContactEditorRequest& request);

// The contact editor for `request`, pushed with `context` (whose dismiss
// closes it). The one place where the pane's contact editors are made.
QWidget* makeContactEditor(const ContactEditorRequest& request, const ScreenContext& context, QWidget* parent);

}  // namespace Zarn
