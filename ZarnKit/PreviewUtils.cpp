/*
 * Detects a preview run by reading the environment at each call.
 */
#include "PreviewUtils.h"

#include <QByteArray>

namespace ZarnKit {

bool PreviewUtils::isPreview()
{
    return qgetenv("XCODE_RUNNING_FOR_PREVIEWS") == "1";
}

}  // namespace ZarnKit
