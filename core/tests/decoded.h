// Decodes what our writers made with other libraries' decoders, for the tests
// that compare it pixel by pixel: libpng for both PNG formats, stb_image for
// Radiance HDR, OpenEXR for EXR. One source file of each test program defines
// STB_IMAGE_IMPLEMENTATION before including this.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <stb/stb_image.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/encoded.h"
#include "exr_memory.h"
#include "strip/strip.h"

namespace nimbrell::decoding {

// A decoded image: its size and each pixel's channels as floats (bytes as they
// are, halves and RGBE as the decoder makes them).
struct Decoded {
  int width = 0, height = 0, channels = 0;
  std::vector<float> values;
  const float* at(int x, int y) const { return &values[(std::size_t(y) * width + x) * channels]; }
};

inline Decoded decode(std::uint8_t format, const Bytes& file) {
  Decoded d;
  if (format <= strip::kPngRgbm) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    EXPECT_NE(png_image_begin_read_from_memory(&image, file.data(), file.size()), 0) << image.message;
    d.channels = format == strip::kPngRgbm ? 4 : 3;
    image.format = d.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
    EXPECT_NE(png_image_finish_read(&image, nullptr, out.data(), 0, nullptr), 0) << image.message;
    d.width = static_cast<int>(image.width);
    d.height = static_cast<int>(image.height);
    d.values.assign(out.begin(), out.end());
  } else if (format == strip::kHdr) {
    float* px = stbi_loadf_from_memory(file.data(), static_cast<int>(file.size()), &d.width,
                                       &d.height, &d.channels, 3);
    EXPECT_NE(px, nullptr) << stbi_failure_reason();
    if (!px) return d;
    d.channels = 3;
    d.values.assign(px, px + std::size_t(d.width) * d.height * 3);
    stbi_image_free(px);
  } else {
    MemoryStream stream(file);
    Imf::InputFile in(stream);
    const Imath::Box2i dw = in.header().dataWindow();
    d.width = dw.max.x + 1;
    d.height = dw.max.y + 1;
    d.channels = 3;
    std::vector<std::uint16_t> halves(std::size_t(d.width) * d.height * 3);
    Imf::FrameBuffer fb;
    const char* names[3] = {"R", "G", "B"};
    for (int k = 0; k < 3; ++k) {
      fb.insert(names[k], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(halves.data() + k), 6,
                                     6 * std::size_t(d.width)));
    }
    in.setFrameBuffer(fb);
    in.readPixels(0, d.height - 1);
    for (std::uint16_t h : halves) d.values.push_back(strip::float_from_half(h));
  }
  return d;
}

}  // namespace nimbrell::decoding
