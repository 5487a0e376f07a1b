#pragma once

#include <QByteArray>
#include <QSize>

namespace ZarnTesting {

// A JPEG of exactly `size` pixels whose picture depends on `seed`; painted
// without a display.
QByteArray generateJpeg(qint64 seed, QSize size);

}  // namespace ZarnTesting
