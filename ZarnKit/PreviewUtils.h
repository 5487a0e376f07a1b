#pragma once

namespace ZarnKit {

struct PreviewUtils {
    PreviewUtils() = delete;

    // True only when XCODE_RUNNING_FOR_PREVIEWS is exactly "1".
    static bool isPreview();
};

}  // namespace ZarnKit
