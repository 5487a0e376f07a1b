#pragma once

#include <QSizeF>

#include <vector>

namespace Platform {

// One attached screen as the desktop reports it.
struct ScreenGeometry {
    QSizeF logicalSize;           // in device-independent pixels (points)
    double devicePixelRatio = 1;  // physical pixels per logical pixel
};

// The list of attached screens, primary first; empty without any screen.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    virtual std::vector<ScreenGeometry> screens() const = 0;

    // The screens of the running Qt GUI application.
    static const ScreenSource& system();
};

// Reads QGuiApplication's screens. QScreen belongs to the GUI thread, so a
// call from another thread is answered there (the GUI thread must not be
// blocked waiting for the caller). Without a QGuiApplication there are no
// screens.
class QtScreenSource final : public ScreenSource {
public:
    std::vector<ScreenGeometry> screens() const override;
};

}  // namespace Platform
