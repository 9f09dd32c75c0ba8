// A finished strip, or any picture in a strip's storage form, to the bytes of
// its format's file.
#pragma once

#include <span>

#include "base/encoded.h"
#include "strip/strip.h"

namespace nimbrell::exporting {

// A picture of `width` × `height` pixels in the storage of format `format`
// (bytes for 0 and 1, halves for 2 and 3, the other span empty) as its file: png
// with 3 channels for format 0 and 4 for format 1, rgbe for format 2, exr for 3.
Encoded encode_pixels(std::uint8_t format, std::uint32_t width, std::uint32_t height,
                      std::span<const std::uint8_t> bytes, std::span<const std::uint16_t> halves);

// The strip in its file format: width 6N, height N.
Encoded encode_strip(const strip::Strip& strip);

}  // namespace nimbrell::exporting
