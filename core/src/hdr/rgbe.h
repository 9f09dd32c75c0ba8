// The Radiance RGBE writer: a half-float RGB image to the bytes of a ".hdr" file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/version.h"
#include "base/encoded.h"

namespace nimbrell::detail {
template <typename T>
class OrderedPool;
}  // namespace nimbrell::detail

namespace nimbrell::hdr {

// One pixel as Radiance stores it: mantissas R, G, B and the shared exponent E,
// each mantissa being the component / 2^(E - 136), truncated. Components that are
// negative or not finite count as 0; a pixel whose largest component is below
// 1e-32 is (0, 0, 0, 0). 1.0 gives (128, 128, 128, 129).
std::array<std::uint8_t, 4> rgbe_pixel(float r, float g, float b);

// Encodes `halves` (width x height x 3 IEEE binary16 values, linear R, G, B
// interleaved, rows from the top) as a Radiance picture: the header
// ("#?RADIANCE", "# Made by Nimbrell {version}", "FORMAT=32-bit_rle_rgbe", an empty
// line, "-Y {height} +X {width}"), then one scanline a row: run-length encoded
// per channel when 8 <= width <= 32767, otherwise flat R, G, B, E bytes.
// A value count other than width x height x 3 ("the pixels' size") and a width of
// 0 are caller's errors and stop the program; a height of 0 gives the header
// alone. Memory that cannot be had is the error "not enough memory".
Encoded rgbe(std::uint32_t width, std::uint32_t height,
                     std::span<const std::uint16_t> halves);

// The run-length encoding of one channel's bytes of a scanline, appended to
// `out`: runs of 4 to 127 equal bytes as (128 + length, value), everything else
// as literal blocks of 1 to 128 bytes (length, bytes) that stop just before a run.
void rle_channel(Bytes& out, std::span<const std::uint8_t> channel);

// The Radiance writer fed its rows in order, top first, while they are being
// made: bands of scanlines are encoded on the cores as their rows come in.
// finish() gives exactly the bytes rgbe() gives for the same picture. A width
// of 0 is a caller's error. Move-only.
class RgbeStream {
 public:
  RgbeStream(std::uint32_t width, std::uint32_t height);
  RgbeStream(RgbeStream&&) noexcept;
  RgbeStream& operator=(RgbeStream&&) noexcept;
  ~RgbeStream();

  // Whole rows (width × 3 halves each) following the ones pushed before.
  void push(std::span<const std::uint16_t> rows);
  // The file, once every row is in; "not enough memory" when memory ran out.
  Encoded finish();

 private:
  std::uint32_t width_ = 0, height_ = 0;
  std::size_t rows_in_ = 0;
  std::vector<std::uint16_t> pending_;
  Bytes out_;
  std::unique_ptr<detail::OrderedPool<Bytes>> pool_;
  std::string error_;
};

}  // namespace nimbrell::hdr
