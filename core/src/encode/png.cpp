#include "encode/png.h"

#include <zlib.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "base/fail.h"
#include "encode/crc32.h"
#include "encode/deflate_slice.h"
#include "base/ordered_pool.h"
#include "base/parallel.h"

namespace nimbrell::encode {
namespace {

void put_be32(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void patch_be32(Bytes& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 24);
  out[at + 1] = static_cast<std::uint8_t>(v >> 16);
  out[at + 2] = static_cast<std::uint8_t>(v >> 8);
  out[at + 3] = static_cast<std::uint8_t>(v);
}

// The signed magnitude of a filtered byte: min(b, 256 - b).
inline std::uint32_t magnitude(std::uint8_t b) {
  return b < 128 ? b : 256u - b;
}

inline std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int pa = std::abs(static_cast<int>(b) - c);  // |p - a| with p = a + b - c
  const int pb = std::abs(static_cast<int>(a) - c);  // |p - b|
  const int pc = std::abs(static_cast<int>(a) + b - 2 * c);  // |p - c|
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Scores of the five filters over one row, in filter-type order. `up` is the
// previous raw row (zeros for the top row); left and upper-left are 0 for the
// first bpp bytes. Sums are taken in 64 bits: a row may be 16 GiB long.
std::array<std::uint64_t, 5> score_row(const std::uint8_t* row, const std::uint8_t* up,
                                       std::size_t length, std::size_t bpp) {
  std::array<std::uint64_t, 5> total{};
  const std::size_t head = std::min(length, bpp);
  for (std::size_t i = 0; i < head; ++i) {
    const std::uint8_t x = row[i];
    const std::uint8_t b = up[i];
    total[0] += magnitude(x);
    total[1] += magnitude(x);
    total[2] += magnitude(static_cast<std::uint8_t>(x - b));
    total[3] += magnitude(static_cast<std::uint8_t>(x - (b >> 1)));
    total[4] += magnitude(static_cast<std::uint8_t>(x - b));  // Paeth of (0, b, 0) is b
  }
  // The rest in blocks whose 32-bit partial sums cannot overflow.
  constexpr std::size_t kBlock = 1 << 20;
  for (std::size_t start = head; start < length; start += kBlock) {
    const std::size_t end = std::min(length, start + kBlock);
    std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    for (std::size_t i = start; i < end; ++i) {
      const std::uint8_t x = row[i];
      const std::uint8_t a = row[i - bpp];
      const std::uint8_t b = up[i];
      const std::uint8_t c = up[i - bpp];
      s0 += magnitude(x);
      s1 += magnitude(static_cast<std::uint8_t>(x - a));
      s2 += magnitude(static_cast<std::uint8_t>(x - b));
      s3 += magnitude(static_cast<std::uint8_t>(x - ((a + b) >> 1)));
      s4 += magnitude(static_cast<std::uint8_t>(x - paeth(a, b, c)));
    }
    total[0] += s0;
    total[1] += s1;
    total[2] += s2;
    total[3] += s3;
    total[4] += s4;
  }
  return total;
}

// Writes the filter type byte and the row filtered with it into `out`.
void filter_row(std::uint8_t* out, int type, const std::uint8_t* row, const std::uint8_t* up,
                std::size_t length, std::size_t bpp) {
  *out++ = static_cast<std::uint8_t>(type);
  const std::size_t head = std::min(length, bpp);
  switch (type) {
    case 0:
      std::memcpy(out, row, length);
      break;
    case 1:
      for (std::size_t i = 0; i < head; ++i) out[i] = row[i];
      for (std::size_t i = head; i < length; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
      break;
    case 2:
      for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(row[i] - up[i]);
      break;
    case 3:
      for (std::size_t i = 0; i < head; ++i) out[i] = static_cast<std::uint8_t>(row[i] - (up[i] >> 1));
      for (std::size_t i = head; i < length; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + up[i]) >> 1));
      }
      break;
    default:
      for (std::size_t i = 0; i < head; ++i) out[i] = static_cast<std::uint8_t>(row[i] - up[i]);
      for (std::size_t i = head; i < length; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - paeth(row[i - bpp], up[i], up[i - bpp]));
      }
      break;
  }
}

// The row filtered with the lowest-scoring filter, the earlier type on a tie.
void best_filtered_row(std::uint8_t* out, const std::uint8_t* row, const std::uint8_t* up,
                       std::size_t length, std::size_t bpp) {
  const auto scores = score_row(row, up, length, bpp);
  int best = 0;
  for (int t = 1; t < 5; ++t) {
    if (scores[t] < scores[best]) best = t;
  }
  filter_row(out, best, row, up, length, bpp);
}

}  // namespace

// One slice of the zlib stream: rows [first, last) filtered and deflated on their
// own, ending on a byte boundary after a non-final block unless it is the
// stream's end (see deflate_slice.h).
struct PngSlice {
  Bytes deflated;
  std::uint32_t adler = 1;      // Adler-32 of the slice's filtered bytes
  std::uint32_t crc = 0;        // CRC-32 of `deflated`
  std::uint64_t length = 0;     // filtered bytes in the slice
};

namespace {


struct Image {
  const std::uint8_t* pixels;
  std::size_t row_bytes;   // width x channels
  std::size_t bpp;
  std::uint32_t height;
};

// The slice of `count` rows from `rows` on, `prior` being the row above the
// first one (zeros for the image's top row).
PngSlice make_slice_of(const std::uint8_t* rows, const std::uint8_t* prior, std::size_t count,
                    std::size_t row_bytes, std::size_t bpp, bool final_slice) {
  const std::size_t filtered_row = row_bytes + 1;
  Bytes filtered(count * filtered_row);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* row = rows + i * row_bytes;
    const std::uint8_t* up = i == 0 ? prior : row - row_bytes;
    best_filtered_row(filtered.data() + i * filtered_row, row, up, row_bytes, bpp);
  }
  PngSlice slice;
  slice.length = filtered.size();
  slice.deflated = deflate_slice(filtered, final_slice);
  // Adler-32 of this slice, combined later; libdeflate's is the faster one.
  slice.adler = static_cast<std::uint32_t>(libdeflate_adler32(1, filtered.data(), filtered.size()));
  slice.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, slice.deflated.data(), slice.deflated.size()));
  return slice;
}

PngSlice make_slice(const Image& image, std::uint32_t first, std::uint32_t last, bool final_slice,
                 const std::vector<std::uint8_t>& zero_row) {
  const std::uint8_t* rows = image.pixels + static_cast<std::size_t>(first) * image.row_bytes;
  return make_slice_of(rows, first == 0 ? zero_row.data() : rows - image.row_bytes, last - first,
                       image.row_bytes, image.bpp, final_slice);
}

constexpr std::uint64_t kChunkLimit = 0x7FFFFFFF;  // PNG lengths and sizes are 31-bit

// About a MiB of filtered data a slice: enough slices to keep every core busy
// on a strip, few enough that starting each without the previous one's window
// costs well under a percent of the bytes. Fixed by the image alone, so the
// bytes do not depend on the cores, nor on whether the rows came at once.
std::uint64_t rows_per_slice(std::uint64_t row_bytes) {
  constexpr std::uint64_t kSliceBytes = 1024 * 1024;
  return std::max<std::uint64_t>(1, kSliceBytes / (row_bytes + 1));
}

void be(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace

// The file around the slices: the signature, IHDR and the IDAT's start, then the
// slices' deflate streams appended in order, then the Adler-32, the IDAT's length
// and CRC and IEND.
class PngFile {
 public:
  PngFile(std::uint32_t width, std::uint32_t height, std::uint32_t channels) {
    out_.reserve(128);
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    out_.insert(out_.end(), kSignature, kSignature + 8);

    std::uint8_t ihdr[13];
    be(ihdr + 0, width);              // width
    be(ihdr + 4, height);             // height
    ihdr[8] = 8;                      // bit depth
    ihdr[9] = channels == 3 ? 2 : 6;  // colour type: truecolour (with alpha)
    ihdr[10] = 0;                     // compression method: deflate
    ihdr[11] = 0;                     // filter method: adaptive, five types
    ihdr[12] = 0;                     // interlace method: none
    chunk(out_, "IHDR", ihdr);

    length_at_ = out_.size();
    put_be32(out_, 0);  // the IDAT length, patched at the end
    type_at_ = out_.size();
    out_.insert(out_.end(), {'I', 'D', 'A', 'T'});
    // zlib header: deflate with a 32 KiB window (0x78); level 6, the default
    // (FLEVEL 2), no dictionary, check bits making 0x789C a multiple of 31.
    out_.insert(out_.end(), {0x78, 0x9C});
    crc_ = crc32(0, std::span(out_).subspan(type_at_));
  }

  Bytes& out() { return out_; }

  void append(PngSlice&& slice) {
    crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, slice.crc, static_cast<z_off_t>(slice.deflated.size())));
    adler_ = static_cast<std::uint32_t>(adler32_combine(adler_, slice.adler, static_cast<z_off_t>(slice.length)));
    detail::append_piece(out_, slice.deflated);
    Bytes().swap(slice.deflated);
  }

  Encoded close() {
    std::uint8_t trailer[4];
    be(trailer, adler_);  // Adler-32 of all the filtered data, big-endian
    out_.insert(out_.end(), trailer, trailer + 4);
    crc_ = crc32(crc_, trailer);
    const std::uint64_t idat_length = out_.size() - type_at_ - 4;
    if (idat_length > kChunkLimit) return std::string("an image too large or empty for a PNG");
    patch_be32(out_, length_at_, static_cast<std::uint32_t>(idat_length));
    put_be32(out_, crc_);
    chunk(out_, "IEND", {});
    return std::move(out_);
  }

 private:
  Bytes out_;
  std::size_t length_at_ = 0;
  std::size_t type_at_ = 0;
  std::uint32_t crc_ = 0;
  std::uint32_t adler_ = 1;
};

namespace {

Encoded encode(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
               std::span<const std::uint8_t> pixels) {
  if (width == 0 || height == 0 || width > kChunkLimit || height > kChunkLimit) {
    return std::string("an image too large or empty for a PNG");
  }
  const std::uint64_t row_bytes = std::uint64_t{width} * channels;
  const std::uint64_t per_slice = rows_per_slice(row_bytes);
  const std::uint64_t slice_count = (height + per_slice - 1) / per_slice;

  const Image image{pixels.data(), static_cast<std::size_t>(row_bytes), channels, height};
  const std::vector<std::uint8_t> zero_row(static_cast<std::size_t>(row_bytes), 0);

  PngFile file(width, height, channels);
  detail::parallel_ordered_sampled<PngSlice>(
      static_cast<std::size_t>(slice_count),
      [&](std::size_t i) {
        const auto first = static_cast<std::uint32_t>(i * per_slice);
        const auto last = static_cast<std::uint32_t>(std::min<std::uint64_t>(height, (i + 1) * per_slice));
        return make_slice(image, first, last, i + 1 == slice_count, zero_row);
      },
      [](const PngSlice& slice) { return slice.deflated.size(); },
      [&](double total) { detail::reserve_estimate(file.out(), total + 16); },
      [&](std::size_t, PngSlice&& slice) { file.append(std::move(slice)); });
  return file.close();
}

}  // namespace

void chunk(Bytes& out, std::string_view type, std::span<const std::uint8_t> data) {
  if (type.size() != 4) fail("a chunk type of 4 letters");
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, crc32(0, std::span(out).subspan(type_at)));
}

Encoded png(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
            std::span<const std::uint8_t> pixels) {
  if (channels != 3 && channels != 4) fail("a PNG of 3 or 4 channels");
  if (!detail::holds_exactly(pixels.size(), width, height, channels)) fail("the pixels' size");
  return or_no_memory([&] { return encode(width, height, channels, pixels); });
}

// --- PngStream ------------------------------------------------------------------

PngStream::PngStream(std::uint32_t width, std::uint32_t height, std::uint32_t channels)
    : width_(width), height_(height), channels_(channels) {
  if (channels != 3 && channels != 4) fail("a PNG of 3 or 4 channels");
  if (width == 0 || height == 0 || width > kChunkLimit || height > kChunkLimit) {
    error_ = "an image too large or empty for a PNG";
    return;
  }
  row_bytes_ = std::size_t{width} * channels;
  per_slice_ = static_cast<std::size_t>(rows_per_slice(row_bytes_));
  prior_.assign(row_bytes_, 0);
  file_ = std::make_unique<PngFile>(width, height, channels);
  pool_ = std::make_unique<detail::OrderedPool<PngSlice>>();
}

PngStream::~PngStream() = default;
PngStream::PngStream(PngStream&&) noexcept = default;
PngStream& PngStream::operator=(PngStream&&) noexcept = default;

void PngStream::push(std::span<const std::uint8_t> rows) {
  if (rows.size() % std::max<std::size_t>(row_bytes_, 1) != 0) fail("whole rows of a PNG");
  if (!error_.empty()) return;
  try {
    while (!rows.empty()) {
      const std::size_t want = per_slice_ * row_bytes_ - pending_.size();
      const std::size_t take = std::min(want, rows.size());
      pending_.insert(pending_.end(), rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(take));
      rows = rows.subspan(take);
      const std::size_t count = pending_.size() / row_bytes_;
      if (count == per_slice_ || rows_in_ + count == height_) send();
    }
    pool_->take([&](PngSlice&& slice) { file_->append(std::move(slice)); }, false);
  } catch (const std::bad_alloc&) {
    error_ = kNoMemory;
  }
}

void PngStream::send() {
  const std::size_t count = pending_.size() / row_bytes_;
  if (rows_in_ + count > height_) fail("no more rows than the PNG's height");
  const bool last = rows_in_ + count == height_;
  auto rows = std::make_shared<Bytes>(std::move(pending_));
  auto prior = std::make_shared<Bytes>(std::move(prior_));
  // The slice's last row is the next slice's prior row.
  prior_.assign(rows->end() - static_cast<std::ptrdiff_t>(row_bytes_), rows->end());
  pending_ = Bytes();
  pending_.reserve(per_slice_ * row_bytes_);
  const std::size_t row_bytes = row_bytes_, bpp = channels_;
  pool_->add([rows, prior, count, row_bytes, bpp, last] {
    return make_slice_of(rows->data(), prior->data(), count, row_bytes, bpp, last);
  });
  rows_in_ += count;
}

Encoded PngStream::finish() {
  if (!error_.empty()) return error_;
  if (rows_in_ != height_) fail("every row of a PNG before its end");
  return or_no_memory([&]() -> Encoded {
    pool_->take([&](PngSlice&& slice) { file_->append(std::move(slice)); }, true);
    pool_.reset();
    return file_->close();
  });
}

}  // namespace nimbrell::encode
