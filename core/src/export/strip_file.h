// A finished strip to the bytes of its format's file.
#pragma once

#include "base/encoded.h"
#include "strip/strip.h"

namespace nimbrell::exporting {

// The strip in its file format: png with 3 channels for format 0 and 4 for
// format 1, rgbe for format 2, exr for format 3 (width 6N, height N), and for
// format 4 a KTX2 cube map of one level, Zstandard-compressed at `zstd_level`
// (1 to 22; 0 leaves it uncompressed).
Encoded encode_strip(const strip::Strip& strip, int zstd_level = 0);

}  // namespace nimbrell::exporting
