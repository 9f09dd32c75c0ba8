#include "export/strip_file.h"

#include "encode/png.h"
#include "hdr/exr.h"
#include "hdr/rgbe.h"

namespace nimbrell::exporting {

Encoded encode_strip(const strip::Strip& s) {
  switch (s.format) {
    case strip::kPngRgb:
      return encode::png(s.width(), s.height(), 3, s.bytes);
    case strip::kPngRgbm:
      return encode::png(s.width(), s.height(), 4, s.bytes);
    case strip::kHdr:
      return hdr::rgbe(s.width(), s.height(), s.halves);
    default:
      return hdr::exr(s.width(), s.height(), s.halves);
  }
}

}  // namespace nimbrell::exporting
