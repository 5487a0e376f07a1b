/*
 * Answers each question about a frame by switching on its style alone; the stored colour is not
 * consulted. The overlay and the placeholder are found in two steps: a name or address is chosen
 * first, then the helpers of ImageResources read the picture.
 */
#include "Frame.h"

#include "ImageResources.h"

namespace ZarnUI {

QString Frame::frameImageName() const
{
    // Without a default label the compiler can warn when a style is added to the enum but not
    // here.
    switch (style_) {
    case Style::porthole: return QStringLiteral("PortholeSmallDark");
    case Style::photoFrame: return QStringLiteral("FrameSmallDark");
    case Style::retroShell:
    case Style::dark:
    case Style::oceanWindow: break;
    }
    return {};
}

std::optional<QImage> Frame::frameImage() const
{
    const QString name = frameImageName();
    // No value means the style has no overlay. A named picture that cannot be found still gives an
    // optional that holds a null QImage, so callers have to check both.
    if (name.isEmpty()) return std::nullopt;
    return imageNamed(name, QString::fromLatin1(kResourceBundle));
}

QUrl Frame::placeholderImageURL() const
{
    QString name;
    switch (style_) {
    case Style::retroShell: name = QStringLiteral("retroshell"); break;
    case Style::porthole: name = QStringLiteral("porthole"); break;
    case Style::photoFrame: name = QStringLiteral("photoframe"); break;
    case Style::dark: name = QStringLiteral("darkminimalist"); break;
    case Style::oceanWindow: name = QStringLiteral("oceanwindow"); break;
    }
    return resourceURL(name + QStringLiteral(".jpg"));
}

QImage Frame::placeholderImage() const { return imageAt(placeholderImageURL()); }

qint64 Frame::placeholderWallpaperID() const
{
    switch (style_) {
    case Style::retroShell: return 4605;
    case Style::oceanWindow: return 4372;
    case Style::porthole:
    case Style::photoFrame:
    case Style::dark: break;
    }
    return 2676;
}

QSizeF Frame::previewSize() const { return style_ == Style::oceanWindow ? QSizeF(338, 158) : QSizeF(170, 170); }

double Frame::contentPadding() const
{
    return style_ == Style::retroShell || style_ == Style::oceanWindow ? 20 : 8;
}

double Frame::padding() const
{
    switch (style_) {
    case Style::porthole: return 20;
    case Style::photoFrame: return 24;
    case Style::retroShell:
    case Style::dark:
    case Style::oceanWindow: break;
    }
    return 0;
}

}  // namespace ZarnUI
