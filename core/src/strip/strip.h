// The export strip: the six cube-map faces of an export side by side in one row,
// 6N pixels wide and N high, stored already in the form its file format needs.
//
// Faces go left to right as +X, -X, +Y, -Y, +Z, -Z; face f fills columns f*N to
// f*N + N - 1, and a face's top row is the strip's top row. Nothing is flipped,
// rotated or resampled on the way in.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/half.h"
#include "base/result.h"
#include "strip/tone.h"

namespace nimbrell::strip {

// The export format codes, as the editor's export settings hold them.
inline constexpr std::uint8_t kPngRgb = 0;   // "PNG (RGB)": 3 sRGB bytes a pixel
inline constexpr std::uint8_t kPngRgbm = 1;  // "PNG (RGBM, intensity in alpha)": 4 bytes
inline constexpr std::uint8_t kHdr = 2;      // "HDR (Radiance RGBE)": 3 linear halves
inline constexpr std::uint8_t kExr = 3;      // "EXR (OpenEXR, half float)": 3 linear halves
inline constexpr std::uint8_t kKtx2 = 4;     // "KTX2 cube map (half float)": 3 linear halves

// The face names in strip order, as progress messages print them.
inline constexpr std::array<const char*, 6> kFaceNames = {"+X", "-X", "+Y", "-Y", "+Z", "-Z"};

// The number of channels a pixel of the format holds: 3, or 4 for RGBM.
std::uint32_t channels(std::uint8_t format);

struct Strip {
  // Formats 0 and 1: the strip's bytes, row-major from the top row, channels
  // interleaved (R, G, B or R, G, B, M). Empty for formats 2 to 4.
  std::vector<std::uint8_t> bytes;
  // Formats 2 to 4: IEEE binary16 bit patterns, R, G, B interleaved, row-major
  // from the top row. Empty for formats 0 and 1.
  std::vector<std::uint16_t> halves;
  std::uint32_t size = 0;          // N, a face's side in pixels
  bool dither = false;             // srgb8's dither (used by format 0 only)
  std::uint8_t format = kPngRgb;   // an export format code, 0 to 4
  Tone tone;                       // applied to every channel before the storage form

  // A zero-filled strip of six N x N faces for the format. The storage is sized in
  // 64-bit arithmetic; when it cannot be allocated the error is "not enough
  // memory" (a 4096 strip is 302 MB as bytes, 604 MB as halves). A format code
  // above 4 is a caller's error and stops the program.
  static Result<Strip, std::string> make(std::uint32_t size, std::uint8_t format, bool dither,
                                         const Tone& tone = {});

  std::uint32_t width() const { return 6 * size; }  // 6N
  std::uint32_t height() const { return size; }     // N

  // Lays face `face` (0 to 5) into its columns, each channel put through the
  // strip's tone (toned) and then converted to the strip's storage: srgb8 for
  // format 0 (at the pixel's strip column and row, with the strip's dither
  // flag), rgbm for format 1, half_from_float for formats 2 to 4.
  // `pixels` is the face as N x N linear RGB triples of floats, rows from the top
  // (what a face read-back hands over), so 3 * N * N floats. A face of 6 or more
  // or any other float count is a caller's error: the program stops with
  // "a face of {N}² pixels". A strip of size 0 takes the call and stores nothing.
  // Putting a face again overwrites it; faces may come in any order.
  void put(std::uint32_t face, std::span<const float> pixels);

  // Lays face `face` in straight from a face read-back: `texels` holds N rows,
  // `row_bytes` apart from the top row, of N rgba16float texels (four IEEE
  // binary16 values, alpha dropped). The strip ends up exactly as put() leaves it
  // with each half converted to its float first, without that float face in
  // between. Spread over the cores. A face of 6 or more, a row shorter than N
  // texels or fewer bytes than the rows need is a caller's error.
  void put_texels(std::uint32_t face, std::span<const std::byte> texels,
                  std::uint32_t row_bytes);
  // Likewise for rows [first, first + rows) of the face alone: `texels` starts
  // with row `first`. Rows past the face or too few bytes are a caller's error.
  void put_texel_rows(std::uint32_t face, std::uint32_t first, std::uint32_t rows,
                      std::span<const std::byte> texels, std::uint32_t row_bytes);
};

struct HalfTables;  // TexelConversion's tables, private to the strip

// How rgba16float texels become the storage of one format under one tone, as
// Strip::put_texels stores them: each stage (tone, then the sRGB curve, RGBM's
// curve or the half) tabled once for all 65,536 binary16 patterns, so that no
// curve is evaluated per texel. Made once for a whole export: a neutral tone
// shares the tables built on first use, any other builds its own (a few ms).
class TexelConversion {
 public:
  TexelConversion(std::uint8_t format, bool dither, const Tone& tone);

  // One face row of `n` texels (four binary16 values each, alpha dropped) into
  // `out`: for formats 0 and 1, n × channels(format) bytes with the dither
  // (format 0, when asked) taken at strip column x0 + x and strip row y.
  void row(const std::byte* texels, std::uint32_t n, std::uint32_t x0, std::uint32_t y,
           std::uint8_t* out) const;
  // The same for formats 2 to 4: n × 3 halves.
  void row(const std::byte* texels, std::uint32_t n, std::uint16_t* out) const;

 private:
  std::uint8_t format_;
  bool dither_;
  std::shared_ptr<const HalfTables> tables_;
};

// Linear RGB to 8-bit sRGB. Each channel is clamped to [0, 1] (NaN gives 0),
// put through the sRGB curve, scaled to 255 and rounded half up; with `dither`, a
// triangular noise of one step, fixed by the strip column x and row y, is added
// before rounding, so an export dithers the same way every time.
std::array<std::uint8_t, 3> srgb8(std::array<float, 3> rgb, std::uint32_t x, std::uint32_t y,
                                  bool dither);

// Linear RGB to RGBM bytes (R, G, B, M): colours up to 4 in the encoded scale
// survive, the multiplier being M / 255 * 4. The curve is sRGB up to 1 and the
// power 1/2.2 above; a reader takes byte / 255 * (M / 255 * 4) and undoes it.
// Black (or all channels at most 0, or NaN) gives (0, 0, 0, 0).
std::array<std::uint8_t, 4> rgbm(std::array<float, 3> rgb);

// A float to the IEEE binary16 bit pattern the half-float formats store.
// Negative values, NaN and -infinity give 0; values above 65504 and +infinity
// give 65504 (0x7BFF), so the brightest pixels stay the brightest; below 2^-25
// gives 0. Rounds to nearest with ties away from zero.
std::uint16_t half_from_float(float value);

// A binary16 bit pattern to the float it stands for, exactly (subnormals,
// infinities and NaN kept): base's conversion, under the strip's roof for its
// callers.
using nimbrell::float_from_half;

}  // namespace nimbrell::strip
