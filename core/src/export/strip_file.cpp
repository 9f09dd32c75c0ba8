#include "export/strip_file.h"

#include "encode/png.h"
#include "hdr/exr.h"
#include "hdr/rgbe.h"

namespace nimbrell::exporting {

Encoded encode_pixels(std::uint8_t format, std::uint32_t width, std::uint32_t height,
                      std::span<const std::uint8_t> bytes, std::span<const std::uint16_t> halves) {
  switch (format) {
    case strip::kPngRgb:
      return encode::png(width, height, 3, bytes);
    case strip::kPngRgbm:
      return encode::png(width, height, 4, bytes);
    case strip::kHdr:
      return hdr::rgbe(width, height, halves);
    default:
      return hdr::exr(width, height, halves);
  }
}

Encoded encode_strip(const strip::Strip& s) {
  return encode_pixels(s.format, s.width(), s.height(), s.bytes, s.halves);
}

}  // namespace nimbrell::exporting
