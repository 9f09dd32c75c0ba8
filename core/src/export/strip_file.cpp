/*
 * Picks the encoder by format code and hands it only the span that format keeps its pixels in.
 */
#include "export/strip_file.h"

#include <string>

#include "base/version.h"
#include "encode/png.h"
#include "hdr/exr.h"
#include "hdr/rgbe.h"
#include "ktx/ktx2.h"

namespace nimbrell::exporting {

Encoded encode_pixels(std::uint8_t format, std::uint32_t width, std::uint32_t height,
                      std::span<const std::uint8_t> bytes, std::span<const std::uint16_t> halves,
                      int zstd_level) {
  switch (format) {
    case strip::kPngRgb:
      return encode::png(width, height, 3, bytes);
    case strip::kPngRgbm:
      return encode::png(width, height, 4, bytes);
    case strip::kHdr:
      return hdr::rgbe(width, height, halves);
    case strip::kKtx2: {
      // The face side is the strip's height N; the width 6N is not passed on. The one-level span
      // points at this local, which outlives the call.
      const ktx::CubeLevel level{height, halves};
      return ktx::cube_ktx2({&level, 1}, {zstd_level, kNameAndVersion});
    }
    // Takes kExr, and any code the other cases do not name.
    default:
      return hdr::exr(width, height, halves);
  }
}

Encoded encode_strip(const strip::Strip& s, int zstd_level) {
  return encode_pixels(s.format, s.width(), s.height(), s.bytes, s.halves, zstd_level);
}

}  // namespace nimbrell::exporting
