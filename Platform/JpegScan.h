#pragma once

#include <cstddef>

class QIODevice;

namespace Platform {

// Whether the JPEG at the current position of `device` decodes whole: every
// scan present and its data intact up to the end-of-image marker. libjpeg
// makes up whatever is missing or damaged (grey rows, smeared blocks) and
// only warns, so a reader that returns a picture proves nothing; here a
// warning that pixels were lost is a failure. Decodes at 1/8 scale, one row
// at a time; at most `memoryLimit` bytes of decoder state (a progressive
// file keeps all its coefficients). Reads to the end of the picture: run it
// on a worker. Thread-safe.
bool jpegScansDecodeWhole(QIODevice& device, std::size_t memoryLimit);

}  // namespace Platform
