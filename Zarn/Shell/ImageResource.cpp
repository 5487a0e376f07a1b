#include "ImageResource.h"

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

}  // namespace Zarn
