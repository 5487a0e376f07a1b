#pragma once

#include <QImage>
#include <QSizeF>

namespace ZarnUI {

// A wallpaper to show as a widget, at the size the framed view is laid out at.
struct WidgetItem {
    QSizeF displaySize;
    qint64 wallpaperId = 0;
    QImage wallpaperImage;
};

}  // namespace ZarnUI
