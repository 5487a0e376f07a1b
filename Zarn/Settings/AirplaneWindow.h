#pragma once

#include "AirplaneWindowState.h"

#include <QWidget>

namespace Zarn {

class AirplaneWindowWrapper;
class ShadeSpring;
class WallpaperVeil;
class WallpaperImageView;
class WindowShade;

// The window-shade preview: a wallpaper seen through a drawn airplane window
// behind a shade that a click or a drag raises and lowers. The wallpaper's
// opacity follows the shade, from 0 fully lowered to 1 fully raised. Each
// time the shade comes to rest fully lowered (and at the first appearance)
// the next wallpaper is fetched behind it.
//
// `shadeOffset` runs from `minOffset` (raised) to `maxOffset` (lowered). A
// click goes to the lowered end when the shade is above −78, else to the
// raised end; a drag's end goes to the raised end when above −78, else to
// the lowered end. Both move on a spring that ends exactly at its end.
class AirplaneWindow : public QWidget {
    Q_OBJECT
public:
    // Where a click and a drag's end decide.
    static constexpr double kMidpoint = -78;

    AirplaneWindow(double minOffset, double maxOffset, QWidget* parent = nullptr);
    AirplaneWindow(double minOffset, double maxOffset, AirplaneWindowState::Fetch fetch, QWidget* parent = nullptr);

    double minOffset() const { return minOffset_; }
    double maxOffset() const { return maxOffset_; }
    double shadeOffset() const { return shadeOffset_; }
    double startOffset() const { return startOffset_; }
    bool isDragging() const { return isDragging_; }
    bool isAnimating() const;
    // The wallpaper layer's opacity.
    double wallpaperOpacity() const;

    AirplaneWindowState& state() const { return *state_; }
    AirplaneWindowWrapper* wrapper() const { return wrapper_; }
    WindowShade* shade() const { return shade_; }
    WallpaperImageView* wallpaperView() const { return wallpaperView_; }

    // Where each gesture sends the shade from `offset`.
    static double clickTarget(double offset, double minOffset, double maxOffset);
    static double dragEndTarget(double offset, double minOffset, double maxOffset);

signals:
    void shadeOffsetChanged(double offset);
    // A spring came to rest (after its completion check ran).
    void shadeSettled();

private:
    void click();
    void dragChanged(qreal translationY);
    void dragEnded();
    void animateTo(double target);
    void completionCheck();
    void setShadeOffset(double offset);
    void showWallpaper();

    const double minOffset_;
    const double maxOffset_;
    double shadeOffset_;
    bool isDragging_ = false;
    double startOffset_ = -156.0;
    AirplaneWindowState* state_;
    QWidget* scene_;
    AirplaneWindowWrapper* wrapper_;
    WallpaperImageView* wallpaperView_ = nullptr;
    WallpaperVeil* veil_ = nullptr;
    WindowShade* shade_;
    ShadeSpring* spring_;
};

}  // namespace Zarn
