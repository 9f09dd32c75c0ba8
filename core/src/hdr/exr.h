// The OpenEXR writer: a half-float RGB image to the bytes of a single-part,
// scan-line ".exr" file with ZIP compression (blocks of 16 scan lines).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/encoded.h"

namespace nimbrell::hdr {

// Encodes `halves` (width x height x 3 IEEE binary16 values, linear R, G, B
// interleaved, rows from the top) unchanged as channels B, G, R of type HALF.
// Header attributes, in order: channels, compression (ZIP), dataWindow and
// displayWindow (0, 0, width - 1, height - 1), lineOrder (increasing y),
// pixelAspectRatio 1, screenWindowCenter (0, 0), screenWindowWidth 1; then the
// offset table and one chunk per 16 lines, each stored raw when deflating does
// not make it smaller. A value count other than width x height x 3 ("the pixels'
// size") and a width of 0 with a height above 0 are caller's errors and stop the
// program; a height of 0 gives the magic, the header and an empty offset table.
// Errors as values: "not enough memory" when memory cannot be had, and "an
// image too large for OpenEXR" when a size does not fit the format's 32-bit
// fields (a width or height above 2^31 - 1, a block above 2^31 - 1 bytes). Blocks are
// compressed on all cores; the bytes do not depend on how many there are.
Encoded exr(std::uint32_t width, std::uint32_t height,
                    std::span<const std::uint16_t> halves);

// The OpenEXR writer fed its rows in order, top first, while they are being
// made: each block of 16 lines is compressed on the cores once its lines are
// in, and the offset table is filled as the chunks are appended. finish() gives
// exactly the bytes exr() gives for the same picture. Move-only.
class ExrStream {
 public:
  // A width of 0 with a height above 0 is a caller's error; a size exr() refuses
  // is the error finish() returns.
  ExrStream(std::uint32_t width, std::uint32_t height);
  ExrStream(ExrStream&&) noexcept;
  ExrStream& operator=(ExrStream&&) noexcept;
  ~ExrStream();

  // Whole rows (width × 3 halves each) following the ones pushed before.
  void push(std::span<const std::uint16_t> rows);
  // The file, once every row is in; "not enough memory" or the size's error.
  Encoded finish();

 private:
  struct State;
  void take(bool all);
  std::uint32_t width_ = 0, height_ = 0;
  std::size_t lines_in_ = 0;    // lines sent to the cores
  std::size_t blocks_out_ = 0;  // chunks appended
  std::size_t table_at_ = 0;
  std::vector<std::uint16_t> pending_;  // lines of the next block
  Bytes out_;
  std::unique_ptr<State> state_;
  std::string error_;
};

}  // namespace nimbrell::hdr
