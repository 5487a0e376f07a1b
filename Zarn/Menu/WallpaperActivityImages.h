#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QObject>

namespace Zarn {

// The indicator's shared icons: the resting icon, the failure glyph and the
// 24 progress frames. Each icon holds one pixmap per device pixel ratio of the
// connected screens (and 2, for panels that ask for larger icons), rendered
// once in the window-text colour of the application's palette, since tray
// hosts do not tint a template icon to their panel. A palette
// change or a screen with a new ratio replaces the whole set (new icons,
// `changed()` announced); otherwise the icons stay the same objects, so a
// tick that picks a frame never redraws it. Main thread only.
class WallpaperActivityImages : public QObject {
    Q_OBJECT
public:
    static WallpaperActivityImages& shared();

    const QIcon& restIcon();
    const QIcon& failureIcon();
    const QList<QIcon>& progressFrames();

    // What the current set was rendered with.
    QColor colour();
    QList<qreal> devicePixelRatios();

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WallpaperActivityImages();
    void ensureBuilt();
    void ensureFailureBuilt();
    void ensureFramesBuilt();
    // Renders the set again when the colour or the ratios in use differ from
    // those it has.
    void rebuildIfStale();

    bool built_ = false;
    QColor colour_;
    QList<qreal> ratios_;
    QIcon rest_;
    QIcon failure_;
    QList<QIcon> frames_;
};

}  // namespace Zarn
