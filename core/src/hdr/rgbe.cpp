#include "hdr/rgbe.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <string>

#include "base/fail.h"
#include "encode/parallel.h"
#include "strip/strip.h"

namespace nimbrell::hdr {
namespace {

using encode::Bytes;

// The longest run of bytes equal to c[at], at most 127 and not past the end.
std::size_t run_length(std::span<const std::uint8_t> c, std::size_t at) {
  const std::size_t end = std::min(c.size(), at + 127);
  std::size_t j = at + 1;
  while (j < end && c[j] == c[at]) ++j;
  return j - at;
}

// A half's value as significand x 2^power, negatives, infinities and NaN as 0.
struct Split {
  std::uint32_t significand;
  int power;
};
inline Split split(std::uint16_t h) {
  const std::uint32_t e = (h >> 10) & 0x1F;
  if ((h & 0x8000) != 0 || e == 0x1F) return {0, 0};
  if (e == 0) return {h & 0x3FFu, -24};                        // subnormal
  return {0x400u | (h & 0x3FFu), static_cast<int>(e) - 25};  // normal
}

// rgbe_pixel of three halves, in integers: the same bytes, since every step of
// the float version is exact for half inputs (the scale is a power of two).
inline void pixel_from_halves(std::uint8_t* out, const std::uint16_t* h) {
  const Split c[3] = {split(h[0]), split(h[1]), split(h[2])};
  // floor(log2) of each component; -1000 for zero.
  auto log2_floor = [](const Split& v) {
    return v.significand == 0 ? -1000 : (31 - std::countl_zero(v.significand)) + v.power;
  };
  const int e = std::max({log2_floor(c[0]), log2_floor(c[1]), log2_floor(c[2])});
  if (e == -1000) {  // all zero (no half is below 1e-32 but zero)
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  for (int k = 0; k < 3; ++k) {
    const int shift = c[k].power + 7 - e;  // component x 2^(7 - e), truncated
    std::uint32_t m;
    if (shift >= 0) {
      m = c[k].significand << shift;
    } else {
      m = -shift >= 32 ? 0 : c[k].significand >> -shift;
    }
    out[k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(m, 255));
  }
  out[3] = static_cast<std::uint8_t>(e + 129);  // e is -24 to 15 for halves
}

// One row of RGBE pixels, R, G, B, E a pixel.
void row_pixels(std::uint8_t* out, const std::uint16_t* halves, std::size_t width) {
  for (std::size_t x = 0; x < width; ++x, halves += 3, out += 4) pixel_from_halves(out, halves);
}

// The scanlines of rows [first, last).
Bytes encode_rows(std::span<const std::uint16_t> halves, std::size_t width, std::size_t first,
                  std::size_t last) {
  const bool flat = width < 8 || width > 32767;
  Bytes out;
  out.reserve((last - first) * (flat ? width * 4 : width * 2 + 4));
  Bytes pixels(width * 4);
  Bytes channel(flat ? 0 : width);
  for (std::size_t y = first; y < last; ++y) {
    row_pixels(pixels.data(), halves.data() + y * width * 3, width);
    if (flat) {
      out.insert(out.end(), pixels.begin(), pixels.end());
      continue;
    }
    // "New" RLE scanline: marker 2, 2, the width big-endian, then each channel.
    out.insert(out.end(), {0x02, 0x02, static_cast<std::uint8_t>(width >> 8),
                           static_cast<std::uint8_t>(width & 0xFF)});
    for (std::size_t c = 0; c < 4; ++c) {
      for (std::size_t x = 0; x < width; ++x) channel[x] = pixels[x * 4 + c];
      rle_channel(out, channel);
    }
  }
  return out;
}

encode::Encoded encode(std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint16_t> halves) {
  Bytes out;
  const std::string header = std::string("#?RADIANCE\n# Made by Nimbrell ") + kVersion +
                             "\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                             std::to_string(width) + "\n";
  out.insert(out.end(), header.begin(), header.end());
  if (height == 0) return out;

  // Bands of rows are encoded on the cores and appended in order.
  const std::uint64_t row_bytes = std::uint64_t{width} * 4;
  const std::size_t rows_per_band =
      static_cast<std::size_t>(std::max<std::uint64_t>(1, (256 * 1024) / row_bytes));
  const std::size_t bands = (height + rows_per_band - 1) / rows_per_band;
  encode::detail::parallel_ordered_sampled<Bytes>(
      bands,
      [&](std::size_t band) {
        const std::size_t first = band * rows_per_band;
        const std::size_t last = std::min<std::size_t>(height, first + rows_per_band);
        return encode_rows(halves, width, first, last);
      },
      [](const Bytes& rows) { return rows.size(); },
      [&](double total) { encode::detail::reserve_estimate(out, total); },
      [&](std::size_t, Bytes&& rows) {
        encode::detail::append_piece(out, rows);
        Bytes().swap(rows);
      });
  return out;
}

}  // namespace

std::array<std::uint8_t, 4> rgbe_pixel(float r, float g, float b) {
  auto clean = [](float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; };
  r = clean(r);
  g = clean(g);
  b = clean(b);
  const float m = std::max({r, g, b});
  if (m < 1e-32f) return {0, 0, 0, 0};
  int exponent = 0;
  std::frexp(m, &exponent);  // m = f * 2^exponent, f in [0.5, 1): floor(log2 m) = exponent - 1
  const int e = exponent - 1;
  const float scale = std::ldexp(1.0f, 7 - e);  // 256 / 2^(e + 1)
  auto mantissa = [&](float v) {
    const float s = v * scale;
    return static_cast<std::uint8_t>(s >= 255 ? 255 : s);  // truncated, not rounded
  };
  return {mantissa(r), mantissa(g), mantissa(b),
          static_cast<std::uint8_t>(std::clamp(e + 129, 0, 255))};
}

void rle_channel(encode::Bytes& out, std::span<const std::uint8_t> c) {
  const std::size_t w = c.size();
  std::size_t x = 0;
  while (x < w) {
    if (x + 1 < w) {
      const std::size_t r = run_length(c, x);
      if (r >= 4) {
        out.push_back(static_cast<std::uint8_t>(128 + r));
        out.push_back(c[x]);
        x += r;
        continue;
      }
    }
    // A literal block up to the next run of four or more, at most 128 bytes.
    const std::size_t s = x;
    std::size_t j = s;
    std::size_t end;
    for (;;) {
      if (j + 1 >= w) {
        end = w;
        break;
      }
      if (j > s && run_length(c, j) >= 4) {
        end = j;
        break;
      }
      ++j;
      if (j - s == 128) {
        end = s + 128;
        break;
      }
    }
    out.push_back(static_cast<std::uint8_t>(end - s));
    out.insert(out.end(), c.begin() + static_cast<std::ptrdiff_t>(s),
               c.begin() + static_cast<std::ptrdiff_t>(end));
    x = end;
  }
}

encode::Encoded rgbe(std::uint32_t width, std::uint32_t height,
                     std::span<const std::uint16_t> halves) {
  if (!encode::detail::holds_exactly(halves.size(), width, height, 3)) fail("the pixels' size");
  if (width == 0) fail("an HDR picture at least 1 pixel wide");
  try {
    return encode(width, height, halves);
  } catch (const std::bad_alloc&) {
    return std::string(encode::kNoMemory);
  } catch (const std::length_error&) {
    return std::string(encode::kNoMemory);
  }
}

}  // namespace nimbrell::hdr
