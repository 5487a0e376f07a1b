#pragma once

#include <QImage>
#include <QString>

namespace Zarn {

// An image of the program's own artwork, by name. Qt compiles the artwork
// into the program, so an image is found by its resource path rather than by
// looking up a bundle. Each constant is made once, on first use. All of the
// artwork is drawn for this program.
struct ImageResource {
    QString name;
    QString resourcePath;

    // The resting tray icon, "MenuBarIcon".
    static const ImageResource& menuBarIcon();
    // The random-tag button's image, "shortcuts".
    static const ImageResource& shortcuts();

    // Null when the resource is missing.
    QImage image() const;
};

}  // namespace Zarn
