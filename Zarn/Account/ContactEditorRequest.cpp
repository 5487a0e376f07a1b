#include "ContactEditorRequest.h"

#include "Zarn/Navigation/ScreenFactory.h"

#include <QCoreApplication>
#include <QWidget>

namespace Zarn {

QString contactEditorTitle(const ContactEditorRequest& request)
{
    const bool isSet = request.currentValue.has_value();
    if (request.type == EditIdentifierType::email)
        return isSet ? QCoreApplication::translate("EditIdentifierView", "Change Email")
                     : QCoreApplication::translate("EditIdentifierView", "Set Email");
    return isSet ? QCoreApplication::translate("EditIdentifierView", "Change Phone")
                 : QCoreApplication::translate("EditIdentifierView", "Set Phone");
}

// The contact editor is not part of the program yet: its page names it.
QWidget* makeContactEditor(const ContactEditorRequest& request, const ScreenContext&, QWidget* parent)
{
    QWidget* page = ScreenFactory::placeholderScreen(contactEditorTitle(request), parent);
    page->setWindowTitle(contactEditorTitle(request));
    return page;
}

}  // namespace Zarn
