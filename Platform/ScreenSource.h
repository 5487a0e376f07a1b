#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

namespace Platform {

// One attached screen as the desktop reports it.
struct Screen {
    QRectF frame;                 // place and size on the desktop, in device-independent pixels (points)
    double devicePixelRatio = 1;  // physical pixels per logical pixel
    QString connector;            // the output's name (QScreen::name()), e.g. "DP-1"
    // The monitor's own facts from its EDID; empty where it has none (Xvfb,
    // many virtual machines, some cheap panels).
    QString manufacturer;
    QString model;
    QString serialNumber;

    QSizeF logicalSize() const { return frame.size(); }
    QSizeF pixelSize() const { return frame.size() * devicePixelRatio; }
};

// The list of attached screens, primary first; empty without any screen.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    virtual std::vector<Screen> screens() const = 0;

    // The screens of the running Qt GUI application.
    static const ScreenSource& system();
};

// Reads QGuiApplication's screens. QScreen belongs to the GUI thread, so a
// call from another thread is answered there (the GUI thread must not be
// blocked waiting for the caller). Without a QGuiApplication there are no
// screens.
class QtScreenSource final : public ScreenSource {
public:
    std::vector<Screen> screens() const override;
};

}  // namespace Platform
