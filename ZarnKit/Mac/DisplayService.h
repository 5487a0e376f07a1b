#pragma once

#include "Platform/ScreenSource.h"
#include "ZarnKit/Mac/DisplayDescriptor.h"
#include "ZarnKit/Mac/DisplayServiceError.h"
#include "ZarnKit/Mac/DisplayTarget.h"

#include <QList>
#include <QSizeF>
#include <QString>

#include <optional>

namespace ZarnKit {

// An attached screen a target means, with its descriptor as of now.
struct ResolvedDisplay {
    DisplayDescriptor descriptor;
    Platform::Screen screen;
    int index = 0;  // the screen's position among all attached screens, primary first
};

// How the engine reaches the attached displays.
class DisplayResolving {
public:
    virtual ~DisplayResolving() = default;

    // The displays the user can choose from, primary first.
    virtual QList<DisplayDescriptor> availableDisplays() const = 0;
    // The attached screens the target means now. Throws DisplayServiceError.
    virtual QList<ResolvedDisplay> resolve(const DisplayTarget& target) const = 0;
};

// Turns display targets into attached screens and computes the image size to
// ask the catalogue for. Keeps no state of its own: every call reads the
// screens afresh, so instances are cheap and interchangeable.
class DisplayService final : public DisplayResolving {
public:
    // The box every requested image size is fitted into; it turns with the image.
    static constexpr double maxTargetLongEdge = 3840;
    static constexpr double maxTargetShortEdge = 2160;

    // Over the desktop's screens.
    DisplayService();
    // Over the given screens (which must outlive the service).
    explicit DisplayService(const Platform::ScreenSource& screens);

    QList<DisplayDescriptor> availableDisplays() const override;
    QList<ResolvedDisplay> resolve(const DisplayTarget& target) const override;

    // The size text for the first screen the target resolves to; none when it
    // resolves to no screen or fails to resolve.
    std::optional<QString> targetResolution(const DisplayTarget& target) const;
    // The size text of the screen's pixel size (its frame times its pixel ratio).
    static QString targetResolution(const Platform::Screen& screen);
    // "<W>x<H>": the pixel size scaled down, never up, to fit the box turned to
    // its orientation; each side rounded to the nearest integer, halves away from zero.
    static QString targetResolution(QSizeF pixelSize);

    // The descriptor of a screen; none when nothing identifies the monitor.
    static std::optional<DisplayDescriptor> descriptor(const Platform::Screen& screen);

private:
    const Platform::ScreenSource* screens_;
};

}  // namespace ZarnKit
