// A finished strip, or any picture in a strip's storage form, to the bytes of
// its format's file.
#pragma once

#include <span>

#include "base/encoded.h"
#include "strip/strip.h"

namespace nimbrell::exporting {

// A picture of `width` × `height` pixels in the storage of format `format`
// (bytes for 0 and 1, halves for 2 to 4, the other span empty) as its file: png
// with 3 channels for format 0 and 4 for format 1, rgbe for format 2, exr for 3,
// and for format 4 (a strip, width 6N) a KTX2 cube map of one level,
// Zstandard-compressed at `zstd_level` (1 to 22; 0 leaves it uncompressed).
Encoded encode_pixels(std::uint8_t format, std::uint32_t width, std::uint32_t height,
                      std::span<const std::uint8_t> bytes, std::span<const std::uint16_t> halves,
                      int zstd_level = 0);

// The strip in its file format: width 6N, height N.
Encoded encode_strip(const strip::Strip& strip, int zstd_level = 0);

}  // namespace nimbrell::exporting
