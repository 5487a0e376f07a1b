#include "ImageResource.h"

#include <QImageReader>

namespace Zarn {

const ImageResource& ImageResource::menuBarIcon()
{
    static const ImageResource resource{QStringLiteral("MenuBarIcon"), QStringLiteral(":/Zarn/Menu/MenuBarIcon.png")};
    return resource;
}

const ImageResource& ImageResource::shortcuts()
{
    static const ImageResource resource{QStringLiteral("shortcuts"), QStringLiteral(":/Zarn/Assets/shortcuts.png")};
    return resource;
}

QImage ImageResource::image() const
{
    // The artwork is PNG, which Qt reads itself: without this every image
    // plugin would be loaded first, to be asked whether it reads the file.
    QImageReader reader(resourcePath, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

}  // namespace Zarn
