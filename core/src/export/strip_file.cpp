#include "export/strip_file.h"

#include <string>

#include "base/version.h"
#include "encode/png.h"
#include "hdr/exr.h"
#include "hdr/rgbe.h"
#include "ktx/ktx2.h"

namespace nimbrell::exporting {

Encoded encode_strip(const strip::Strip& s, int zstd_level) {
  switch (s.format) {
    case strip::kPngRgb:
      return encode::png(s.width(), s.height(), 3, s.bytes);
    case strip::kPngRgbm:
      return encode::png(s.width(), s.height(), 4, s.bytes);
    case strip::kHdr:
      return hdr::rgbe(s.width(), s.height(), s.halves);
    case strip::kKtx2: {
      const std::string writer = "Nimbrell " + std::string(kVersion);
      const ktx::CubeLevel level{s.size, s.halves};
      return ktx::cube_ktx2({&level, 1}, {zstd_level, writer});
    }
    default:
      return hdr::exr(s.width(), s.height(), s.halves);
  }
}

}  // namespace nimbrell::exporting
