/*
 * Shows a wallpaper behind a movable shade and keeps the two in step. A click or drag arrives as a
 * signal from the shade, becomes an offset either directly or through the spring, and ends in
 * setShadeOffset, which moves the shade, refreshes the veil and tells listeners. When the spring
 * finishes with the shade lowered, the state is asked for another wallpaper, and its change signal
 * makes showWallpaper swap the view beneath the veil. The drag, the click and the spring all work
 * on the one shadeOffset_.
 */
#include "AirplaneWindow.h"

#include "AirplaneWindowWrapper.h"
#include "ColorHex.h"
#include "ShadeSpring.h"
#include "WindowShade.h"

#include "Zarn/Common/FirstAppearModifier.h"
#include "Zarn/Common/WallpaperImageView.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Zarn {

// The opening's own colour over the wallpaper: at (1 − opacity) it shows the
// wallpaper as drawn at `opacity` over that colour, without a graphics effect
// (the thumbnail's placeholder has one of its own, and effects do not nest).
class WallpaperVeil : public QWidget {
public:
    explicit WallpaperVeil(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    void setWallpaperOpacity(double opacity)
    {
        // The opacity starts at 0, so a first call with 0 changes nothing and schedules no
        // repaint.
        if (opacity_ == opacity) return;
        opacity_ = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QColor veil = hexNSColor(QStringLiteral("363636"));
        veil.setAlphaF(1 - opacity_);
        QPainter(this).fillRect(rect(), veil);
    }

private:
    double opacity_ = 0;
};

namespace {

// The shade is centred in the opening before its offset.
QPoint shadeOrigin()
{
    // Half of what the shade leaves free on each axis, in whole pixels because the division is on
    // integers.
    const QSize opening = AirplaneWindowWrapper::kOpeningSize;
    return {(opening.width() - WindowShade::kSize.width()) / 2, (opening.height() - WindowShade::kSize.height()) / 2};
}

}  // namespace

AirplaneWindow::AirplaneWindow(double minOffset, double maxOffset, QWidget* parent)
    : AirplaneWindow(minOffset, maxOffset, nullptr, parent)
{
}

// An empty `fetch` selects the state's default supply, which is how the shorter constructor,
// passing nullptr, gets it. The scene has no parent until the wrapper takes it as the child of its
// opening.
AirplaneWindow::AirplaneWindow(double minOffset, double maxOffset, AirplaneWindowState::Fetch fetch, QWidget* parent)
    : QWidget(parent),
      minOffset_(minOffset),
      maxOffset_(maxOffset),
      shadeOffset_(0),
      state_(fetch ? new AirplaneWindowState(std::move(fetch), this) : new AirplaneWindowState(this)),
      scene_(new QWidget),
      spring_(new ShadeSpring(this))
{
    setObjectName(QStringLiteral("airplaneWindow"));
    scene_->resize(AirplaneWindowWrapper::kOpeningSize);
    veil_ = new WallpaperVeil(scene_);
    veil_->setGeometry(QRect(QPoint(0, 0), AirplaneWindowWrapper::kOpeningSize));
    // Stacking follows creation order: the wallpaper lowers itself beneath the veil, and the
    // shade, made next, lies above both. The shade and veil must exist before setShadeOffset runs
    // below, since it uses them.
    showWallpaper();
    shade_ = new WindowShade(scene_);
    wrapper_ = new AirplaneWindowWrapper(scene_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wrapper_);
    setShadeOffset(shadeOffset_);

    connect(shade_, &WindowShade::clicked, this, &AirplaneWindow::click);
    connect(shade_, &WindowShade::dragChanged, this, &AirplaneWindow::dragChanged);
    connect(shade_, &WindowShade::dragEnded, this, &AirplaneWindow::dragEnded);
    connect(spring_, &ShadeSpring::valueChanged, this, &AirplaneWindow::setShadeOffset);
    connect(spring_, &ShadeSpring::finished, this, [this] {
        completionCheck();
        emit shadeSettled();
    });
    connect(state_, &AirplaneWindowState::wallpaperChanged, this, &AirplaneWindow::showWallpaper);
    onFirstAppear(wrapper_, [this] { [[maybe_unused]] auto loading = state_->loadWallpaper(); });
}

bool AirplaneWindow::isAnimating() const { return spring_->isRunning(); }

double AirplaneWindow::wallpaperOpacity() const
{
    // With offsets from -156 to 0, an offset of -156 gives 1, -78 gives 0.5 and 0 gives 0. The
    // divisor is the raised end alone, so it spans the whole travel when the lowered end is 0. Two
    // zero ends give 0/0, and that NaN is caught here because clamp would pass it through.
    const double opacity = (shadeOffset_ - maxOffset_) / minOffset_;
    return std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0);
}

double AirplaneWindow::clickTarget(double offset, double minOffset, double maxOffset)
{
    return offset < kMidpoint ? maxOffset : minOffset;
}

double AirplaneWindow::dragEndTarget(double offset, double minOffset, double maxOffset)
{
    // The reverse of clickTarget: a shade released at -100 finishes rising, while a click at -100
    // lowers it. Exactly -78 counts as the lower half in both, so a release there lowers and a
    // click raises.
    return offset < kMidpoint ? minOffset : maxOffset;
}

void AirplaneWindow::click() { animateTo(clickTarget(shadeOffset_, minOffset_, maxOffset_)); }

void AirplaneWindow::dragChanged(qreal translationY)
{
    if (!isDragging_) {
        // The hand takes over from a spring under way.
        spring_->stop();
        isDragging_ = true;
        startOffset_ = shadeOffset_;
    }
    // The translation is added to the offset held at the drag's start, not to the current one, so
    // it counts from the start of the drag. From -156, a translation of 100 gives -56, and 200
    // would give 44 but stops at a lowered end of 0.
    setShadeOffset(std::max(std::min(startOffset_ + translationY, maxOffset_), minOffset_));
}

void AirplaneWindow::dragEnded()
{
    isDragging_ = false;
    animateTo(dragEndTarget(shadeOffset_, minOffset_, maxOffset_));
}

void AirplaneWindow::animateTo(double target) { spring_->start(shadeOffset_, target); }

void AirplaneWindow::completionCheck()
{
    // A shade that came to rest raised loads nothing. Dropping the task does not cancel the load,
    // as a QCoro coroutine runs on without it.
    if (shadeOffset_ >= maxOffset_) [[maybe_unused]] auto loading = state_->loadWallpaper();
}

void AirplaneWindow::setShadeOffset(double offset)
{
    shadeOffset_ = offset;
    // Only the widget's position is rounded to whole pixels; shadeOffset_ keeps its fraction for
    // the opacity and the next spring start.
    shade_->move(shadeOrigin() + QPoint(0, qRound(offset)));
    veil_->setWallpaperOpacity(wallpaperOpacity());
    emit shadeOffsetChanged(offset);
}

void AirplaneWindow::showWallpaper()
{
    // The thumbnail view keeps its address: a new wallpaper gets a new view.
    const auto& wallpaper = state_->wallpaper();
    std::optional<QString> address;
    if (wallpaper) address = wallpaper->mediumThumbnail;
    auto* view = new WallpaperImageView(address, std::nullopt, std::nullopt, true, nullptr, scene_);
    view->setObjectName(QStringLiteral("airplaneWindow.wallpaper"));
    view->setGeometry(QRect(QPoint(0, 0), AirplaneWindowWrapper::kOpeningSize));
    view->lower();
    // A child added to a parent that is already visible stays hidden until shown. The old view
    // lies above this one until the event loop deletes it.
    view->show();
    if (wallpaperView_) wallpaperView_->deleteLater();
    wallpaperView_ = view;
}

}  // namespace Zarn

#include "moc_AirplaneWindow.cpp"
