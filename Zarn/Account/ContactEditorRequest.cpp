/*
 * Gives the contact editor its title and builds its widget over the process's shared AuthManager.
 */
#include "ContactEditorRequest.h"

#include "EditIdentifierView.h"

#include "ZarnKit/Auth/AuthManager.h"

#include <QCoreApplication>
#include <QWidget>

namespace Zarn {

QString contactEditorTitle(const ContactEditorRequest& request)
{
    // Presence alone decides, so an empty but present value still reads "Change". The context
    // string below must stay as it is, or the translations are no longer found.
    const bool isSet = request.currentValue.has_value();
    if (request.type == EditIdentifierType::email)
        return isSet ? QCoreApplication::translate("EditIdentifierView", "Change Email")
                     : QCoreApplication::translate("EditIdentifierView", "Set Email");
    return isSet ? QCoreApplication::translate("EditIdentifierView", "Change Phone")
                 : QCoreApplication::translate("EditIdentifierView", "Set Phone");
}

QWidget* makeContactEditor(const ContactEditorRequest& request, const ScreenContext& context, QWidget* parent)
{
    return new EditIdentifierView(context, ZarnKit::AuthManager::shared(), request, {}, {}, parent);
}

}  // namespace Zarn
