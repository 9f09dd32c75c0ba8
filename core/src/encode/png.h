// The PNG writer: an 8-bit RGB or RGBA image in memory to the bytes of a complete
// PNG file: the signature, IHDR, one IDAT holding the whole zlib stream, IEND.
// No other chunk (no gamma, sRGB, text or physical size).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/encoded.h"

namespace nimbrell::detail {
template <typename T>
class OrderedPool;
}  // namespace nimbrell::detail

namespace nimbrell::encode {

// Encodes `pixels` (width x height x channels bytes, rows from the top, channels
// interleaved) as a PNG of bit depth 8, colour type 2 for 3 channels or 6 for 4,
// not interlaced. Each row takes the PNG filter (None, Sub, Up, Average, Paeth)
// whose bytes, read as signed values, sum to the least magnitude, the earlier
// filter on a tie; the filtered rows are one zlib stream at libdeflate's level 6,
// compressed in slices of about a MiB on all cores and joined.
// Channels other than 3 or 4 are a caller's error ("a PNG of 3 or 4 channels"),
// as is a byte count other than width x height x channels ("the pixels' size");
// both stop the program. Errors as values: "not enough memory" when memory
// cannot be had, and "an image too large or empty for a PNG" for a width or
// height of 0 or above 2^31 - 1, or a zlib stream too long for one IDAT chunk.
// Uses all cores; the bytes do not depend on how many there are.
Encoded png(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
            std::span<const std::uint8_t> pixels);

class PngFile;
struct PngSlice;

// The PNG writer fed its rows in order, top first, a few at a time, while they
// are being made: each slice of rows is filtered and deflated on the cores as
// soon as its rows are in, so memory holds a slice or so of rows plus the
// compressed file. finish() gives exactly the bytes png() gives for the same
// image. Move-only.
class PngStream {
 public:
  // Channels other than 3 or 4 are a caller's error; a size png() refuses is
  // the error finish() returns.
  PngStream(std::uint32_t width, std::uint32_t height, std::uint32_t channels);
  PngStream(PngStream&&) noexcept;
  PngStream& operator=(PngStream&&) noexcept;
  ~PngStream();

  // Whole rows (width × channels bytes each) following the ones pushed before.
  // More rows than the height, or a part of a row, is a caller's error.
  void push(std::span<const std::uint8_t> rows);
  // The file, once every row is in (a caller's error before); the errors png()
  // gives ("not enough memory", "an image too large or empty for a PNG").
  Encoded finish();

 private:
  void send();
  std::uint32_t width_ = 0, height_ = 0, channels_ = 0;
  std::size_t row_bytes_ = 0;
  std::size_t per_slice_ = 1;
  std::size_t rows_in_ = 0;   // rows sent to the cores
  Bytes pending_;             // rows of the next slice
  Bytes prior_;               // the row above them
  std::unique_ptr<PngFile> file_;
  std::unique_ptr<detail::OrderedPool<PngSlice>> pool_;
  std::string error_;
};

// Appends one chunk to `out`: length (big-endian), the four-letter type, the data
// and the CRC-32 of type and data. A type that is not 4 letters is a caller's
// error.
void chunk(Bytes& out, std::string_view type, std::span<const std::uint8_t> data);

}  // namespace nimbrell::encode
