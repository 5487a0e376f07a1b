#pragma once

#include <QList>

#include <memory>

namespace Zarn {

// Whether the application shows itself as an ordinary application (regular)
// or only through its status item (accessory). On Linux there is no dock
// icon, so the policy changes nothing on screen by itself.
enum class ActivationPolicy { regular, accessory };

// What the activation rule reads of one top-level window.
struct ApplicationWindow {
    bool canBecomeMain = false;
    bool titled = false;
    bool visible = false;
};

// The application-level activation calls of the desktop. Main thread.
class ApplicationActivation {
public:
    virtual ~ApplicationActivation() = default;

    virtual ActivationPolicy activationPolicy() const = 0;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    // Brings the application's windows forward, ignoring other applications.
    virtual void activate() = 0;
    // The application's top-level windows, in order.
    virtual QList<ApplicationWindow> windows() const = 0;

    // The layer in force for the process (WindowListActivation unless a test
    // installs another); setCurrent(nullptr) puts the default back.
    static ApplicationActivation& current();
    static void setCurrent(std::shared_ptr<ApplicationActivation> activation);
};

}  // namespace Zarn
