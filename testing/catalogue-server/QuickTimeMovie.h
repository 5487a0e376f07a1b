#pragma once

#include <QByteArray>
#include <QSize>

namespace ZarnTesting {

// A short QuickTime movie (".mov") of generated Photo-JPEG frames, `size`
// pixels, `frameCount` frames at `framesPerSecond`; the pictures depend on
// `seed`. Stands in for a live photo's video.
QByteArray generateQuickTimeMovie(qint64 seed, QSize size, int frameCount = 12, int framesPerSecond = 12);

}  // namespace ZarnTesting
