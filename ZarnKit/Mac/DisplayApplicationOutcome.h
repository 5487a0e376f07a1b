#pragma once

#include "DisplayDescriptor.h"

#include <QString>

#include <optional>

namespace ZarnKit {

// Whether the picture was set on one display.
struct DisplayApplicationOutcome {
    DisplayDescriptor display;               // as resolution described it: current id and name
    std::optional<QString> errorDescription;  // none when the picture was set; else what the user is shown
    // The desktop failed because the file's contents make no picture for it.
    bool pictureUnreadable = false;
    // The failure without the display's name ("Widgets are locked"), which
    // displays that failed alike share; none when the picture was set.
    std::optional<QString> errorCause;

    const QString& id() const { return display.id; }
    bool succeeded() const { return !errorDescription.has_value(); }

    friend bool operator==(const DisplayApplicationOutcome&, const DisplayApplicationOutcome&) = default;
};

}  // namespace ZarnKit
