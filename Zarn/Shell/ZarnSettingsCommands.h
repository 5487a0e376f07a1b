#pragma once

class QAction;
class QObject;

namespace Zarn {

class MacSettingsRouter;

// The application's own settings command.
class ZarnSettingsCommands {
public:
    ZarnSettingsCommands() = delete;

    // "Settings…" with Ctrl+, anywhere in the program: each trigger posts the
    // root route on the router, whether or not the settings window is open.
    // Add the action to a window (or a menu of one) for its shortcut to act.
    static QAction* makeSettingsAction(QObject* parent);
    static QAction* makeSettingsAction(QObject* parent, MacSettingsRouter& router);
};

}  // namespace Zarn
