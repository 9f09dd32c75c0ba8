#include "hdr/rgbe.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "base/fail.h"
#include "base/half.h"
#include "base/ordered_pool.h"
#include "base/parallel.h"

namespace nimbrell::hdr {
namespace {


// The longest run of bytes equal to c[at], at most 127 and not past the end.
inline std::size_t run_length(const std::uint8_t* c, std::size_t w, std::size_t at) {
  const std::size_t end = std::min(w, at + 127);
  std::size_t j = at + 1;
  while (j < end && c[j] == c[at]) ++j;
  return j - at;
}

// The most bytes the encoding of w bytes can take: all literals.
inline std::size_t rle_bound(std::size_t w) { return w + (w + 127) / 128; }

// The run-length encoding of c[0..w) written at dst; returns its length.
// `starts` is scratch of w bytes.
std::size_t rle_into(std::uint8_t* dst, const std::uint8_t* c, std::size_t w, std::uint8_t* starts) {
  // starts[j] = 1 where a run of four or more equal bytes begins, in one
  // vectorisable pass, so literals can be scanned with memchr.
  for (std::size_t j = 0; j + 3 < w; ++j) {
    starts[j] = static_cast<std::uint8_t>((c[j] == c[j + 1]) & (c[j] == c[j + 2]) & (c[j] == c[j + 3]));
  }
  for (std::size_t j = w >= 3 ? w - 3 : 0; j < w; ++j) starts[j] = 0;

  std::uint8_t* const first = dst;
  std::size_t x = 0;
  while (x < w) {
    if (x + 1 < w && starts[x]) {
      const std::size_t r = run_length(c, w, x);
      *dst++ = static_cast<std::uint8_t>(128 + r);
      *dst++ = c[x];
      x += r;
      continue;
    }
    // A literal block: it ends at the end of the scanline when it reaches the
    // last byte, just before a run of four or more, or after 128 bytes.
    const std::size_t s = x;
    std::size_t end;
    if (s + 1 >= w) {
      end = w;
    } else {
      const std::size_t last = std::min(s + 127, w - 2);  // the last place a run may cut it
      const void* run = last >= s + 1 ? std::memchr(starts + s + 1, 1, last - s) : nullptr;
      if (run != nullptr) {
        end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(run) - starts);
      } else if (w - 1 <= s + 127) {
        end = w;
      } else {
        end = s + 128;
      }
    }
    *dst++ = static_cast<std::uint8_t>(end - s);
    std::memcpy(dst, c + s, end - s);
    dst += end - s;
    x = end;
  }
  return static_cast<std::size_t>(dst - first);
}

// A half as a float, with negatives, infinities and NaN as 0.
inline float clean_half(std::uint16_t h) {
  if ((h & 0x8000) != 0 || (h & 0x7C00) == 0x7C00) return 0;
  return float_from_half_magnitude(h);
}

// rgbe_pixel of three halves, reading the exponent from the float's bits: the
// same bytes, since a half is never below 1e-32 unless it is 0 and every step
// is exact (the scale is a power of two).
inline void pixel_from_halves(std::uint8_t* out, const std::uint16_t* h) {
  const float r = clean_half(h[0]), g = clean_half(h[1]), b = clean_half(h[2]);
  const float m = std::max({r, g, b});
  if (m == 0) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  const int e = static_cast<int>(std::bit_cast<std::uint32_t>(m) >> 23) - 127;  // floor(log2 m)
  const float scale = std::bit_cast<float>(static_cast<std::uint32_t>(134 - e) << 23);  // 2^(7 - e)
  auto mantissa = [&](float v) {
    return static_cast<std::uint8_t>(std::min(static_cast<std::uint32_t>(v * scale), 255u));
  };
  out[0] = mantissa(r);
  out[1] = mantissa(g);
  out[2] = mantissa(b);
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
  const std::size_t rows = last - first;
  Bytes out(rows * (flat ? width * 4 : 4 + 4 * rle_bound(width)));
  std::uint8_t* dst = out.data();
  Bytes pixels(width * 4);
  Bytes channel(flat ? 0 : width);
  Bytes starts(flat ? 0 : width);
  for (std::size_t y = first; y < last; ++y) {
    if (flat) {
      row_pixels(dst, halves.data() + y * width * 3, width);
      dst += width * 4;
      continue;
    }
    row_pixels(pixels.data(), halves.data() + y * width * 3, width);
    // "New" RLE scanline: marker 2, 2, the width big-endian, then each channel.
    *dst++ = 0x02;
    *dst++ = 0x02;
    *dst++ = static_cast<std::uint8_t>(width >> 8);
    *dst++ = static_cast<std::uint8_t>(width & 0xFF);
    for (std::size_t c = 0; c < 4; ++c) {
      for (std::size_t x = 0; x < width; ++x) channel[x] = pixels[x * 4 + c];
      dst += rle_into(dst, channel.data(), width, starts.data());
    }
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return out;
}

Bytes header(std::uint32_t width, std::uint32_t height) {
  const std::string text = std::string("#?RADIANCE\n# Made by Nimbrell ") + std::string(kVersion) +
                           "\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                           std::to_string(width) + "\n";
  return Bytes(text.begin(), text.end());
}

// Rows a band of scanlines encoded on one core: about 256 KiB of pixels.
std::size_t rows_per_band(std::uint32_t width) {
  const std::uint64_t row_bytes = std::uint64_t{width} * 4;
  return static_cast<std::size_t>(std::max<std::uint64_t>(1, (256 * 1024) / row_bytes));
}

Encoded encode(std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint16_t> halves) {
  Bytes out = header(width, height);
  if (height == 0) return out;

  // Bands of rows are encoded on the cores and appended in order.
  const std::size_t rows_per_band = hdr::rows_per_band(width);
  const std::size_t bands = (height + rows_per_band - 1) / rows_per_band;
  detail::parallel_ordered_sampled<Bytes>(
      bands,
      [&](std::size_t band) {
        const std::size_t first = band * rows_per_band;
        const std::size_t last = std::min<std::size_t>(height, first + rows_per_band);
        return encode_rows(halves, width, first, last);
      },
      [](const Bytes& rows) { return rows.size(); },
      [&](double total) { detail::reserve_estimate(out, total); },
      [&](std::size_t, Bytes&& rows) {
        detail::append_piece(out, rows);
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

void rle_channel(Bytes& out, std::span<const std::uint8_t> c) {
  const std::size_t at = out.size();
  std::vector<std::uint8_t> starts(c.size());
  out.resize(at + rle_bound(c.size()));
  out.resize(at + rle_into(out.data() + at, c.data(), c.size(), starts.data()));
}

Encoded rgbe(std::uint32_t width, std::uint32_t height,
                     std::span<const std::uint16_t> halves) {
  if (!detail::holds_exactly(halves.size(), width, height, 3)) fail("the pixels' size");
  if (width == 0) fail("an HDR picture at least 1 pixel wide");
  return or_no_memory([&] { return encode(width, height, halves); });
}

// --- RgbeStream -----------------------------------------------------------------

RgbeStream::RgbeStream(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height), out_(header(width, height)) {
  if (width == 0) fail("an HDR picture at least 1 pixel wide");
  pool_ = std::make_unique<detail::OrderedPool<Bytes>>();
}

RgbeStream::~RgbeStream() = default;
RgbeStream::RgbeStream(RgbeStream&&) noexcept = default;
RgbeStream& RgbeStream::operator=(RgbeStream&&) noexcept = default;

void RgbeStream::push(std::span<const std::uint16_t> rows) {
  const std::size_t row = std::size_t{width_} * 3;
  if (rows.size() % row != 0) fail("whole rows of an HDR picture");
  if (!error_.empty()) return;
  const std::size_t band = rows_per_band(width_);
  try {
    while (!rows.empty()) {
      const std::size_t take_now = std::min(band * row - pending_.size(), rows.size());
      pending_.insert(pending_.end(), rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(take_now));
      rows = rows.subspan(take_now);
      const std::size_t count = pending_.size() / row;
      if (count == band || rows_in_ + count == height_) {
        if (rows_in_ + count > height_) fail("no more rows than the HDR picture's height");
        auto halves = std::make_shared<std::vector<std::uint16_t>>(std::move(pending_));
        pending_ = {};
        const std::size_t width = width_;
        pool_->add([halves, width, count] { return encode_rows(*halves, width, 0, count); });
        rows_in_ += count;
      }
    }
    pool_->take([&](Bytes&& rows_out) { detail::append_piece(out_, rows_out); }, false);
  } catch (const std::bad_alloc&) {
    error_ = kNoMemory;
  }
}

Encoded RgbeStream::finish() {
  if (!error_.empty()) return error_;
  if (rows_in_ != height_) fail("every row of an HDR picture before its end");
  return or_no_memory([&]() -> Encoded {
    pool_->take([&](Bytes&& rows_out) { detail::append_piece(out_, rows_out); }, true);
    pool_.reset();
    return std::move(out_);
  });
}

}  // namespace nimbrell::hdr
