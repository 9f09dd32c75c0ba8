/*
 * Converts linear colour into the stored samples of a strip of six cube faces: 8-bit RGB, RGBM or
 * half floats. Strip::make allocates the storage; put, put_texels and put_texel_rows fill it a
 * face or some rows at a time through lay_face, which picks the format and spreads the rows over
 * the cores. Float input goes through tone and curve sample by sample, while half-float input
 * looks the results up in HalfTables, filled by the same functions. TexelConversion uses those
 * tables to convert single rows into a caller's buffer, without a strip.
 */
#include "strip/strip.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "base/fail.h"
#include "base/encoded.h"
#include "base/parallel.h"

namespace nimbrell::strip {
namespace {

// lowbias32-style finaliser: a 32-bit value to a uniform float in [0, 1).
float unit_hash(std::uint32_t a) {
  // Each step can be undone (a xor with a shifted copy, a product with an odd number), so
  // different inputs never merge into one 32-bit value.
  a ^= a >> 15;
  a *= 0x2C1B3C6Du;
  a ^= a >> 12;
  a *= 0x297A2D39u;
  a ^= a >> 15;
  // Only the top 24 bits are kept, as a float holds them exactly: the largest result is 1 - 2^-24.
  // All 32 bits could round up to 1.
  return static_cast<float>(a >> 8) * 0x1p-24f;
}

std::uint8_t to_byte(float q) {
  // Truncation toward zero after the clamp; a NaN compares false and gives 0.
  if (!(q > 0)) return 0;
  if (q >= 255) return 255;
  return static_cast<std::uint8_t>(q);
}

float srgb_curve(float v) {
  // Callers pass 0 to 1; larger values take the other curve in rgbm_encoded.
  return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

// srgb8's steps 1 and 2 for one channel: clamped to [0, 1], through the curve,
// times 255.
float srgb_scaled(float c) {
  const float v = c > 0 ? (c < 1 ? c : 1.0f) : 0.0f;  // NaN falls to 0
  return srgb_curve(v) * 255.0f;
}

// srgb8's steps 3 and 4, given each channel's srgb_scaled.
std::array<std::uint8_t, 3> srgb8_of_scaled(std::array<float, 3> s, std::uint32_t x,
                                            std::uint32_t y, bool dither) {
  std::array<float, 3> noise{0, 0, 0};
  if (dither) {
    // The noise depends only on the pixel's position in the strip, so it is the same on every run
    // and whichever thread converts the row.
    const std::uint32_t seed = (x * 0x8DA6B343u) ^ (y * 0xD8163841u);
    // The difference of two uniform values lies between -1 and 1, centred on 0 and densest there.
    // Each channel has its own constants, so the three get different noise.
    noise[0] = unit_hash(seed) - unit_hash(seed ^ 0x6150195Du);
    noise[1] = unit_hash(seed ^ 0xCB1AB31Fu) - unit_hash(seed ^ 0x2C6ACC7Cu);
    noise[2] = unit_hash(seed ^ 0x9635663Eu) - unit_hash(seed ^ 0xF7857F9Bu);
  }
  std::array<std::uint8_t, 3> out{};
  for (int c = 0; c < 3; ++c) {
    // Adding 0.5 makes to_byte's truncation round to nearest: 127.6 becomes 128.1 and then 128.
    // Keep the grouping, since float sums taken in another order can round differently.
    const float q = dither ? (noise[c] + s[c]) + 0.5f : s[c] + 0.5f;
    out[c] = to_byte(q);
  }
  return out;
}

// RGBM's step 1 for one channel: the encoded value, clamped to [0, 4].
float rgbm_encoded(float c) {
  const float v = c > 0 ? c : 0.0f;  // NaN falls to 0
  const float encoded = v > 1 ? std::pow(v, 0.45454544f)  // gamma 1/2.2 above white
                              : srgb_curve(v);
  // The cap of 4 pairs with the division by 4 in rgbm_of_encoded, which keeps the multiplier at 1
  // or less.
  return std::clamp(encoded, 0.0f, 4.0f);
}

// RGBM's steps 2 to 4, given each channel's rgbm_encoded.
std::array<std::uint8_t, 4> rgbm_of_encoded(std::array<float, 3> e) {
  const float m = std::max({e[0], e[1], e[2]}) / 4.0f;
  // Black leaves here, before its zero scale would be divided by.
  if (!(m > 0)) return {0, 0, 0, 0};
  // Rounded up, so that the scale is not below the brightest channel and the quotients stay within
  // 1. For e = {2, 1, 0}, m is 0.5, a is ceil(127.5) = 128 and the scale about 2.008, which gives
  // the bytes 254, 127, 0 and 128.
  const float a = std::min(std::ceil(m * 255.0f), 255.0f);
  const float scale = a / 255.0f * 4.0f;
  std::array<std::uint8_t, 4> out{};
  for (int c = 0; c < 3; ++c) {
    const float unit = std::clamp(e[c] / scale, 0.0f, 1.0f);
    out[c] = to_byte(unit * 255.0f + 0.5f);
  }
  out[3] = static_cast<std::uint8_t>(a);
  return out;
}

}  // namespace

// RGBM alone stores a fourth channel; the half-float formats have three, like plain RGB.
std::uint32_t channels(std::uint8_t format) { return format == kPngRgbm ? 4 : 3; }

Result<Strip, std::string> Strip::make(std::uint32_t size, std::uint8_t format, bool dither,
                                       const Tone& tone) {
  // A bad format stops the program as a caller's mistake, while a size too big for memory comes
  // back as an error to handle.
  if (format > kKtx2) fail("an export format of 0 to 4");
  Strip strip;
  strip.size = size;
  strip.dither = dither;
  strip.format = format;
  strip.tone = tone;
  // size^2 fits 64 bits; the whole count may not, which no memory could hold.
  const std::uint64_t per_pixel = 6ull * channels(format);
  const std::uint64_t pixels = std::uint64_t{size} * size;
  // Dividing the limit, rather than multiplying the count, keeps the test itself from overflowing.
  if (pixels > std::numeric_limits<std::uint64_t>::max() / per_pixel) {
    return std::string(kNoMemory);
  }
  const std::uint64_t count = pixels * per_pixel;
  try {
    // Formats from kHdr up use `halves` and the others `bytes`; the other vector stays empty. Zero
    // filling makes faces not yet put read as 0.
    if (format >= kHdr) {
      // Tested before the cast to size_t, which could otherwise cut the count short.
      if (count > strip.halves.max_size()) return std::string(kNoMemory);
      strip.halves.assign(static_cast<std::size_t>(count), 0);
    } else {
      if (count > strip.bytes.max_size()) return std::string(kNoMemory);
      strip.bytes.assign(static_cast<std::size_t>(count), 0);
    }
  } catch (const std::bad_alloc&) {
    return std::string(kNoMemory);
  } catch (const std::length_error&) {
    return std::string(kNoMemory);
  }
  return strip;
}

// Each channel stage of the three storage forms for all 65,536 half patterns,
// taken of the half's exact float under a tone, so that a read-back's texels
// skip the curves.
struct HalfTables {
  std::vector<float> scaled;            // srgb_scaled
  std::vector<float> encoded;           // rgbm_encoded
  std::vector<std::uint16_t> to_strip;  // half_from_float
  explicit HalfTables(const Tone& tone) : scaled(65536), encoded(65536), to_strip(65536) {
    // h runs through every 16-bit value, so a texel's raw bits can index the tables with no bounds
    // check. A set of tables holds 65536 * 10 = 655360 bytes.
    for (std::uint32_t h = 0; h < 65536; ++h) {
      const float f = toned(tone, float_from_half(static_cast<std::uint16_t>(h)));
      scaled[h] = srgb_scaled(f);
      encoded[h] = rgbm_encoded(f);
      to_strip[h] = half_from_float(f);
    }
  }
};

namespace {

// The tables of `tone`: those of the neutral tone are built once, on first use,
// and shared.
std::shared_ptr<const HalfTables> half_tables(const Tone& tone) {
  // C++ initialises a local static once even when several threads arrive together.
  static const std::shared_ptr<const HalfTables> neutral = std::make_shared<HalfTables>(Tone{});
  if (tone.neutral()) return neutral;
  // Any other tone pays for a full build at each call. put_texel_rows calls this each time, so
  // many small bands under such a tone repeat the work; a TexelConversion keeps its tables.
  return std::make_shared<HalfTables>(tone);
}

// Lays the face's rows into the strip. For channel c of the face's pixel (x, y):
// `scaled(y, x, c)` gives its srgb_scaled, `encoded(y, x, c)` its rgbm_encoded and
// `half(y, x, c)` its half_from_float.
template <typename Scaled, typename Encoded, typename Half>
void lay_face(Strip& strip, std::uint32_t face, std::uint32_t first, std::uint32_t rows,
              Scaled&& scaled, Encoded&& encoded, Half&& half) {
  const std::uint64_t n = strip.size;
  const std::uint32_t ch = channels(strip.format);
  const std::uint64_t row_elements = 6 * n * ch;
  // The caller made the strip with make(); a storage of the wrong size would be
  // written out of bounds, so it stops here instead.
  const std::uint64_t expected = row_elements * n;
  if ((strip.format >= kHdr ? strip.halves.size() : strip.bytes.size()) != expected) {
    fail("a strip made for its size and format");
  }

  auto do_row = [&](std::size_t y) {
    // Row y of the strip holds row y of all six faces side by side. With n = 4 and three channels,
    // row 1 of face 2 starts at 72 + 24 = 96.
    const std::uint64_t start = y * row_elements + face * n * ch;
    // The dither is keyed by the strip's column, not the face's, so the faces do not share one
    // noise pattern.
    const auto x0 = static_cast<std::uint32_t>(face * n);
    switch (strip.format) {
      case kPngRgb: {
        std::uint8_t* dst = strip.bytes.data() + start;
        for (std::uint64_t x = 0; x < n; ++x, dst += 3) {
          auto b = srgb8_of_scaled({scaled(y, x, 0), scaled(y, x, 1), scaled(y, x, 2)},
                                   x0 + static_cast<std::uint32_t>(x),
                                   static_cast<std::uint32_t>(y), strip.dither);
          dst[0] = b[0];
          dst[1] = b[1];
          dst[2] = b[2];
        }
        break;
      }
      case kPngRgbm: {
        std::uint8_t* dst = strip.bytes.data() + start;
        for (std::uint64_t x = 0; x < n; ++x, dst += 4) {
          auto b = rgbm_of_encoded({encoded(y, x, 0), encoded(y, x, 1), encoded(y, x, 2)});
          std::copy(b.begin(), b.end(), dst);
        }
        break;
      }
      // The half-float formats are all laid out alike, three halves a pixel, and take no dither.
      default: {
        std::uint16_t* dst = strip.halves.data() + start;
        for (std::uint64_t x = 0; x < n; ++x, dst += 3) {
          dst[0] = half(y, x, 0);
          dst[1] = half(y, x, 1);
          dst[2] = half(y, x, 2);
        }
        break;
      }
    }
  };
  // Rows are independent; a big face is spread over the cores in bands.
  constexpr std::size_t kBand = 16;
  // Rounded up: 40 rows make three bands, the last of 8 rows.
  const std::size_t bands = (rows + kBand - 1) / kBand;
  detail::parallel_for(bands, [&](std::size_t band) {
    // Bands count from `first`, so the last one is cut at first + rows, not at the face's end.
    const std::size_t end = std::min<std::size_t>(first + rows, first + (band + 1) * kBand);
    for (std::size_t y = first + band * kBand; y < end; ++y) do_row(y);
  });
}

}  // namespace

void Strip::put(std::uint32_t face, std::span<const float> pixels) {
  // A strip of size 0 has nothing to fill, so it returns before the face and the pixel count are
  // checked.
  if (size == 0) return;
  const std::uint64_t n = size;
  if (face >= 6 || !detail::holds_exactly(pixels.size(), n, n, 3)) {
    fail("a face of " + std::to_string(size) + "\u00b2 pixels");
  }
  const float* p = pixels.data();
  // The tone comes before the curve or the half conversion, the same order as in HalfTables.
  auto at = [&](std::size_t y, std::uint64_t x, int c) {
    return toned(tone, p[(y * n + x) * 3 + c]);
  };
  lay_face(
      *this, face, 0, size,
      [&](std::size_t y, std::uint64_t x, int c) { return srgb_scaled(at(y, x, c)); },
      [&](std::size_t y, std::uint64_t x, int c) { return rgbm_encoded(at(y, x, c)); },
      [&](std::size_t y, std::uint64_t x, int c) { return half_from_float(at(y, x, c)); });
}

void Strip::put_texels(std::uint32_t face, std::span<const std::byte> texels,
                       std::uint32_t row_bytes) {
  put_texel_rows(face, 0, size, texels, row_bytes);
}

void Strip::put_texel_rows(std::uint32_t face, std::uint32_t first, std::uint32_t rows,
                           std::span<const std::byte> texels, std::uint32_t row_bytes) {
  if (size == 0 || rows == 0) return;
  const std::uint64_t n = size;
  // A texel is four halves, 8 bytes, of which the fourth is not read. The last row needs only its
  // n * 8 bytes, not a full row_bytes: for n = 4, four rows and row_bytes 64, 3 * 64 + 32 = 224
  // bytes are enough. rows is not 0 here, so rows - 1 cannot wrap.
  if (face >= 6 || std::uint64_t{first} + rows > n || row_bytes < n * 8 ||
      texels.size() < (rows - 1) * std::uint64_t{row_bytes} + n * 8) {
    fail("a face of " + std::to_string(size) + "\u00b2 texels");
  }
  const std::shared_ptr<const HalfTables> shared = half_tables(tone);
  const HalfTables& tables = *shared;
  const std::byte* base = texels.data();
  auto bits = [&](std::size_t y, std::uint64_t x, int c) {
    std::uint16_t h;
    // `texels` begins at row `first` while y counts from the face's top, hence the subtraction.
    // memcpy reads the half whatever the address's alignment.
    std::memcpy(&h, base + (y - first) * row_bytes + x * 8 + c * 2, 2);
    return h;
  };
  lay_face(
      *this, face, first, rows, [&](std::size_t y, std::uint64_t x, int c) { return tables.scaled[bits(y, x, c)]; },
      [&](std::size_t y, std::uint64_t x, int c) { return tables.encoded[bits(y, x, c)]; },
      [&](std::size_t y, std::uint64_t x, int c) { return tables.to_strip[bits(y, x, c)]; });
}

// Takes the tables once and holds them for its lifetime, so converting a row builds nothing.
TexelConversion::TexelConversion(std::uint8_t format, bool dither, const Tone& tone)
    : format_(format), dither_(dither), tables_(half_tables(tone)) {
  if (format > kKtx2) fail("an export format of 0 to 4");
}

// x0 and y only feed the dither. To get the same bytes as put_texel_rows, pass the strip's column,
// face * n, as x0 and the face's row as y. `out` needs 3 n bytes for RGB and 4 n for RGBM.
void TexelConversion::row(const std::byte* texels, std::uint32_t n, std::uint32_t x0,
                          std::uint32_t y, std::uint8_t* out) const {
  const HalfTables& tables = *tables_;
  const std::uint8_t format = format_;
  const bool dither = dither_;
  auto bits = [&](std::uint32_t x, int c) {
    std::uint16_t h;
    std::memcpy(&h, texels + std::size_t{x} * 8 + c * 2, 2);
    return h;
  };
  if (format == kPngRgb) {
    for (std::uint32_t x = 0; x < n; ++x, out += 3) {
      auto b = srgb8_of_scaled({tables.scaled[bits(x, 0)], tables.scaled[bits(x, 1)],
                                tables.scaled[bits(x, 2)]},
                               x0 + x, y, dither);
      out[0] = b[0];
      out[1] = b[1];
      out[2] = b[2];
    }
  } else if (format == kPngRgbm) {
    for (std::uint32_t x = 0; x < n; ++x, out += 4) {
      auto b = rgbm_of_encoded({tables.encoded[bits(x, 0)], tables.encoded[bits(x, 1)],
                                tables.encoded[bits(x, 2)]});
      std::copy(b.begin(), b.end(), out);
    }
  } else {
    fail("a row of bytes for a PNG format");
  }
}

void TexelConversion::row(const std::byte* texels, std::uint32_t n, std::uint16_t* out) const {
  // The two overloads split the formats between them, and calling the wrong one stops the program.
  // This one writes 3 n halves.
  if (format_ < kHdr) fail("a row of halves for a half-float format");
  const HalfTables& tables = *tables_;
  for (std::uint32_t x = 0; x < n; ++x, out += 3) {
    for (int c = 0; c < 3; ++c) {
      std::uint16_t h;
      std::memcpy(&h, texels + std::size_t{x} * 8 + c * 2, 2);
      out[c] = tables.to_strip[h];
    }
  }
}

// Applies no tone, unlike Strip and TexelConversion; a caller who wants one applies it first.
std::array<std::uint8_t, 3> srgb8(std::array<float, 3> rgb, std::uint32_t x, std::uint32_t y,
                                  bool dither) {
  return srgb8_of_scaled({srgb_scaled(rgb[0]), srgb_scaled(rgb[1]), srgb_scaled(rgb[2])}, x, y,
                         dither);
}

std::array<std::uint8_t, 4> rgbm(std::array<float, 3> rgb) {
  return rgbm_of_encoded({rgbm_encoded(rgb[0]), rgbm_encoded(rgb[1]), rgbm_encoded(rgb[2])});
}

std::uint16_t half_from_float(float value) {
  // The result is always a finite half of at least 0: NaN and negative values give 0, and infinity
  // or anything above 65504 gives 0x7BFF, the largest finite half.
  if (std::isnan(value)) return 0;
  if (std::isinf(value)) return value > 0 ? 0x7BFF : 0;
  float v = value > 0 ? value : 0.0f;  // also turns -0 into +0
  if (v > 65504.0f) v = 65504.0f;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  const std::uint32_t e = bits >> 23;  // biased exponent; the sign is 0 here
  const std::uint32_t m = bits & 0x7FFFFF;
  // Normal halves: 112 is the difference of the exponent biases, 127 - 15. For 1.0, e is 127 and m
  // is 0, which gives 15 << 10 = 0x3C00. Adding the highest dropped bit rounds to nearest, ties
  // upward, and a carry out of the mantissa correctly raises the exponent.
  if (e >= 113) {
    const std::uint32_t h = ((e - 112) << 10) | (m >> 13);
    return static_cast<std::uint16_t>(h + ((m >> 12) & 1));
  }
  // Subnormal halves have no implied leading 1, so it is put back and shifted into place: 2^-15
  // has e = 112 and gives 0x800000 >> 1 >> 13 = 0x200. At e = 102 only the rounding bit is left,
  // which gives 1; smaller values fall through to 0.
  if (e >= 102) {
    const std::uint32_t shifted = (m | 0x800000) >> (113 - e);
    return static_cast<std::uint16_t>((shifted >> 13) + ((shifted >> 12) & 1));
  }
  return 0;
}

}  // namespace nimbrell::strip
