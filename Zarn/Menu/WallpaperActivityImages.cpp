/*
 * Renders the icon set on demand and keeps it until the text colour or the screens' pixel ratios
 * change. The getters build what is missing: the first use of the set records colour and ratios
 * and renders the resting icon, while the failure glyph and the frames follow when asked for, from
 * the same recorded values. Palette events and screen signals lead to rebuildIfStale(), which
 * replaces a set already built and then emits changed().
 */
#include "WallpaperActivityImages.h"

#include "ActivityArtwork.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPixmap>
#include <QScreen>

#include <algorithm>

namespace Zarn {

namespace {

QColor paletteColour()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

// Sorted and without duplicates, so that the comparison in rebuildIfStale() does not depend on
// screen order: screens of 2 and 1 give {2, 2, 1}, which becomes {1, 2}.
QList<qreal> ratiosInUse()
{
    QList<qreal> ratios{2};
    for (const QScreen* screen : QGuiApplication::screens()) ratios.append(screen->devicePixelRatio());
    if (QGuiApplication::screens().isEmpty()) ratios.append(1);
    std::sort(ratios.begin(), ratios.end());
    ratios.erase(std::unique(ratios.begin(), ratios.end()), ratios.end());
    return ratios;
}

template <typename Render>
QIcon iconFor(const QList<qreal>& ratios, Render render)
{
    QIcon icon;
    for (qreal ratio : ratios) icon.addPixmap(QPixmap::fromImage(render(ratio)));
    return icon;
}

}  // namespace

WallpaperActivityImages& WallpaperActivityImages::shared()
{
    static WallpaperActivityImages* const images = new WallpaperActivityImages;  // kept for the process
    return *images;
}

WallpaperActivityImages::WallpaperActivityImages()
{
    // The one instance is constructed once, so a first call to shared() before the application
    // exists leaves the set without palette and screen updates for good.
    if (!qGuiApp) return;
    // The application receives ApplicationPaletteChange itself when its
    // palette or the desktop's theme changes.
    qGuiApp->installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &WallpaperActivityImages::rebuildIfStale);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &WallpaperActivityImages::rebuildIfStale);
}

bool WallpaperActivityImages::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange) rebuildIfStale();
    // The base class returns false, so the application still handles the event itself.
    return QObject::eventFilter(watched, event);
}

void WallpaperActivityImages::ensureBuilt()
{
    if (built_) return;
    built_ = true;
    // Recorded before rendering: the failure glyph and the frames are drawn later from these
    // members and so match the resting icon.
    colour_ = paletteColour();
    ratios_ = ratiosInUse();
    rest_ = iconFor(ratios_, [&](qreal ratio) { return ActivityArtwork::renderRestIcon(colour_, ratio); });
    // The rest icon is what a start shows; the others wait for their first use.
    failure_ = QIcon();
    // Emptying the list and the failure icon marks them as not built, which makes the next getter
    // render them with the new colour and ratios.
    frames_.clear();
}

void WallpaperActivityImages::ensureFailureBuilt()
{
    ensureBuilt();
    if (failure_.isNull())
        failure_ = iconFor(ratios_, [&](qreal ratio) { return ActivityArtwork::renderFailureGlyph(colour_, ratio); });
}

void WallpaperActivityImages::ensureFramesBuilt()
{
    ensureBuilt();
    if (!frames_.isEmpty()) return;
    for (int index = 0; index < ActivityArtwork::kFrameCount; ++index)
        frames_.append(iconFor(ratios_, [&](qreal ratio) { return ActivityArtwork::renderProgressFrame(index, colour_, ratio); }));
}

void WallpaperActivityImages::rebuildIfStale()
{
    if (!built_) return;  // built on first use, with what is current then
    if (colour_ == paletteColour() && ratios_ == ratiosInUse()) return;
    // Without this reset ensureBuilt() would return at once and keep the old set.
    built_ = false;
    ensureBuilt();
    // Comes last, so that a listener asking for an icon already gets the new one.
    emit changed();
}

// The reference is to a member that a rebuild assigns anew; copy the icon to keep the present one.
const QIcon& WallpaperActivityImages::restIcon()
{
    ensureBuilt();
    return rest_;
}

const QIcon& WallpaperActivityImages::failureIcon()
{
    ensureFailureBuilt();
    return failure_;
}

const QList<QIcon>& WallpaperActivityImages::progressFrames()
{
    ensureFramesBuilt();
    return frames_;
}

QColor WallpaperActivityImages::colour()
{
    ensureBuilt();
    return colour_;
}

QList<qreal> WallpaperActivityImages::devicePixelRatios()
{
    ensureBuilt();
    return ratios_;
}

}  // namespace Zarn

#include "moc_WallpaperActivityImages.cpp"
