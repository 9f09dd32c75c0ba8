// What our writers made, decoded by other libraries: PNG by libpng, Radiance
// HDR by stb_image, OpenEXR by the OpenEXR library.
#pragma once

#include <cstdint>
#include <vector>

#include "base/encoded.h"

namespace nimbrell::decoding {

// A decoded image: its size and each pixel's channels as floats (bytes as they
// are, halves and RGBE as the decoder makes them).
struct Decoded {
  int width = 0, height = 0, channels = 0;
  std::vector<float> values;
  const float* at(int x, int y) const { return &values[(std::size_t(y) * width + x) * channels]; }
};

// The file of export format `format` (0 to 3) as floats; a decoder's failure
// is a test failure.
Decoded decode(std::uint8_t format, const Bytes& file);

}  // namespace nimbrell::decoding
