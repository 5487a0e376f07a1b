/*
 * Builds the settings action, whose trigger only posts a route on the router; the one-argument
 * form uses the shared router.
 */
#include "ZarnSettingsCommands.h"

#include "MacSettingsRouter.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>

namespace Zarn {

QAction* ZarnSettingsCommands::makeSettingsAction(QObject* parent)
{
    return makeSettingsAction(parent, MacSettingsRouter::shared());
}

QAction* ZarnSettingsCommands::makeSettingsAction(QObject* parent, MacSettingsRouter& router)
{
    //: The item that opens the settings window; ends with the ellipsis character.
    auto* action = new QAction(QCoreApplication::translate("ZarnSettingsCommands", "Settings…"), parent);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // The default context would limit the shortcut to the active window that holds the action.
    action->setShortcutContext(Qt::ApplicationShortcut);
    action->setMenuRole(QAction::PreferencesRole);
    // With the router as context object, the connection ends when the router is destroyed, so the
    // captured reference is not used afterwards.
    QObject::connect(action, &QAction::triggered, &router,
                     [&router] { router.post(ZarnKit::MacSettingsRoute::root); });
    return action;
}

}  // namespace Zarn
