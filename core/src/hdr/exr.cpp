#include "hdr/exr.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "base/fail.h"
#include "base/ordered_pool.h"
#include "base/parallel.h"

namespace nimbrell::hdr {
namespace {


constexpr std::uint32_t kLinesPerBlock = 16;  // ZIP compression's block height

void put_le32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_i32(Bytes& out, std::int32_t v) { put_le32(out, static_cast<std::uint32_t>(v)); }

void put_f32(Bytes& out, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  put_le32(out, bits);
}

void patch_le64(Bytes& out, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An attribute's name, its type name, its size; the value follows.
void attribute(Bytes& out, std::string_view name, std::string_view type, std::int32_t size) {
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
  out.insert(out.end(), type.begin(), type.end());
  out.push_back(0);
  put_i32(out, size);
}

void header(Bytes& out, std::int32_t x_max, std::int32_t y_max) {
  // Magic number, then version 2 with no flags: single part, scan lines, short names.
  static constexpr std::uint8_t kMagic[8] = {0x76, 0x2F, 0x31, 0x01, 0x02, 0x00, 0x00, 0x00};
  out.reserve(out.size() + 512);  // the header is 346 bytes
  out.insert(out.end(), kMagic, kMagic + 8);

  attribute(out, "channels", "chlist", 3 * 18 + 1);
  for (char name : {'B', 'G', 'R'}) {  // alphabetical, as the format requires
    out.push_back(static_cast<std::uint8_t>(name));
    out.push_back(0);
    put_i32(out, 1);                      // pixel type HALF
    out.insert(out.end(), {0, 0, 0, 0});  // pLinear 0, three reserved bytes
    put_i32(out, 1);                      // xSampling
    put_i32(out, 1);                      // ySampling
  }
  out.push_back(0);  // end of the channel list

  attribute(out, "compression", "compression", 1);
  out.push_back(3);  // ZIP, 16 scan lines a block

  for (std::string_view window : {"dataWindow", "displayWindow"}) {
    attribute(out, window, "box2i", 16);
    put_i32(out, 0);      // xMin
    put_i32(out, 0);      // yMin
    put_i32(out, x_max);  // xMax
    put_i32(out, y_max);  // yMax
  }

  attribute(out, "lineOrder", "lineOrder", 1);
  out.push_back(0);  // increasing y

  attribute(out, "pixelAspectRatio", "float", 4);
  put_f32(out, 1.0f);

  attribute(out, "screenWindowCenter", "v2f", 8);
  put_f32(out, 0.0f);
  put_f32(out, 0.0f);

  attribute(out, "screenWindowWidth", "float", 4);
  put_f32(out, 1.0f);

  out.push_back(0);  // end of the header
}

// What one block's compression needs besides its result, reused from block to
// block so the large buffers are not mapped and faulted in again each time.
struct Scratch {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  Bytes planes;    // the block's bytes after the reorder and the predictor
  Bytes deflated;  // its zlib stream, when smaller
  Scratch() {
    if (compressor == nullptr) throw std::bad_alloc();
  }
  ~Scratch() { libdeflate_free_compressor(compressor); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

// Scratch for the blocks in flight, handed out to one block at a time.
class ScratchPool {
 public:
  std::unique_ptr<Scratch> take() {
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        auto s = std::move(free_.back());
        free_.pop_back();
        return s;
      }
    }
    return std::make_unique<Scratch>();
  }
  void give(std::unique_ptr<Scratch> s) {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(s));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Scratch>> free_;
};

void put_le32_at(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One chunk: the block's first line, its data size, and its data: the lines as
// B, G, R planes of little-endian halves, deflated after the ZIP reorder and
// predictor, or raw when that is not smaller.
// `halves` holds the block's lines alone; `first` is the first one's number.
Bytes block_chunk(std::span<const std::uint16_t> halves, std::size_t width, std::size_t first,
                  std::size_t lines, Scratch& scratch) {
  const std::size_t n = lines * width * 3 * 2;
  // The reorder puts the raw data's even bytes (each half's low byte) first and
  // its odd bytes (the high bytes) after them, both in raw order: line by line,
  // B, G, R planes, left to right.
  Bytes& planes = scratch.planes;
  planes.resize(n);
  std::uint8_t* low = planes.data();
  std::uint8_t* high = planes.data() + n / 2;
  for (std::size_t y = 0; y < lines; ++y) {
    const std::uint16_t* row = halves.data() + y * width * 3;
    for (int channel : {2, 1, 0}) {  // B, G, R
      for (std::size_t x = 0; x < width; ++x) {
        const std::uint16_t h = row[x * 3 + channel];
        *low++ = static_cast<std::uint8_t>(h);
        *high++ = static_cast<std::uint8_t>(h >> 8);
      }
    }
  }
  // The predictor: each byte after the first becomes its difference from the
  // reordered byte before it, plus 128. Walking down from the end reads each
  // byte before it is replaced.
  Bytes& shuffled = planes;
  for (std::size_t i = n - 1; i > 0; --i) {
    shuffled[i] = static_cast<std::uint8_t>(shuffled[i] - shuffled[i - 1] + 128);
  }
  scratch.deflated.resize(n);
  // libdeflate gives 0 when the zlib stream does not fit in n - 1 bytes, that is,
  // when it would not be smaller than the raw data.
  const std::size_t size = n > 1 ? libdeflate_zlib_compress(scratch.compressor, shuffled.data(), n,
                                                            scratch.deflated.data(), n - 1)
                                 : 0;
  Bytes chunk(8 + (size > 0 ? size : n));
  put_le32_at(chunk.data(), static_cast<std::uint32_t>(first));
  put_le32_at(chunk.data() + 4, static_cast<std::uint32_t>(chunk.size() - 8));
  if (size > 0) {
    std::memcpy(chunk.data() + 8, scratch.deflated.data(), size);
    return chunk;
  }
  // Stored raw: the planes as gathered, neither reordered nor predicted.
  std::uint8_t* p = chunk.data() + 8;
  for (std::size_t y = 0; y < lines; ++y) {
    const std::uint16_t* row = halves.data() + y * width * 3;
    for (int channel : {2, 1, 0}) {
      for (std::size_t x = 0; x < width; ++x) {
        const std::uint16_t h = row[x * 3 + channel];
        *p++ = static_cast<std::uint8_t>(h);
        *p++ = static_cast<std::uint8_t>(h >> 8);
      }
    }
  }
  return chunk;
}

Encoded encode(std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint16_t> halves) {
  constexpr std::uint64_t kIntLimit = std::numeric_limits<std::int32_t>::max();
  const std::uint64_t block_raw = std::uint64_t{width} * kLinesPerBlock * 3 * 2;
  if (width > kIntLimit || height > kIntLimit || block_raw > kIntLimit) {
    return std::string("an image too large for OpenEXR");
  }
  Bytes out;
  header(out, static_cast<std::int32_t>(width) - 1, static_cast<std::int32_t>(height) - 1);
  const std::size_t blocks = (height + kLinesPerBlock - 1) / kLinesPerBlock;
  const std::size_t table_at = out.size();
  out.resize(out.size() + blocks * 8, 0);  // the offset table, filled as chunks start
  if (blocks == 0) return out;

  ScratchPool pool;
  detail::parallel_ordered_sampled<Bytes>(
      blocks,
      [&](std::size_t block) {
        const std::size_t first = block * kLinesPerBlock;
        const std::size_t lines = std::min<std::size_t>(kLinesPerBlock, height - first);
        std::unique_ptr<Scratch> scratch = pool.take();
        Bytes chunk = block_chunk(halves.subspan(first * width * 3, lines * width * 3), width,
                                  first, lines, *scratch);
        pool.give(std::move(scratch));
        return chunk;
      },
      [](const Bytes& chunk) { return chunk.size(); },
      [&](double total) { detail::reserve_estimate(out, total); },
      [&](std::size_t block, Bytes&& chunk) {
        // The offset-table entry is the chunk's place in the file.
        patch_le64(out, table_at + block * 8, out.size());
        detail::append_piece(out, chunk);
        Bytes().swap(chunk);
      });
  return out;
}

}  // namespace

Encoded exr(std::uint32_t width, std::uint32_t height,
                    std::span<const std::uint16_t> halves) {
  if (!detail::holds_exactly(halves.size(), width, height, 3)) fail("the pixels' size");
  if (width == 0 && height > 0) fail("an EXR picture at least 1 pixel wide");
  return or_no_memory([&] { return encode(width, height, halves); });
}

// --- ExrStream ------------------------------------------------------------------

struct ExrStream::State {
  ScratchPool scratch;
  detail::OrderedPool<Bytes> pool;
};

ExrStream::ExrStream(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {
  if (width == 0 && height > 0) fail("an EXR picture at least 1 pixel wide");
  constexpr std::uint64_t kIntLimit = std::numeric_limits<std::int32_t>::max();
  const std::uint64_t block_raw = std::uint64_t{width} * kLinesPerBlock * 3 * 2;
  if (width > kIntLimit || height > kIntLimit || block_raw > kIntLimit) {
    error_ = "an image too large for OpenEXR";
    return;
  }
  header(out_, static_cast<std::int32_t>(width) - 1, static_cast<std::int32_t>(height) - 1);
  table_at_ = out_.size();
  out_.resize(out_.size() + (height + kLinesPerBlock - 1) / kLinesPerBlock * 8, 0);
  state_ = std::make_unique<State>();
}

ExrStream::~ExrStream() = default;
ExrStream::ExrStream(ExrStream&&) noexcept = default;
ExrStream& ExrStream::operator=(ExrStream&&) noexcept = default;

void ExrStream::take(bool all) {
  state_->pool.take(
      [&](Bytes&& chunk) {
        // The offset-table entry is the chunk's place in the file.
        patch_le64(out_, table_at_ + blocks_out_ * 8, out_.size());
        detail::append_piece(out_, chunk);
        ++blocks_out_;
      },
      all);
}

void ExrStream::push(std::span<const std::uint16_t> rows) {
  const std::size_t row = std::size_t{width_} * 3;
  if (row == 0 || rows.size() % row != 0) fail("whole rows of an EXR picture");
  if (!error_.empty()) return;
  try {
    while (!rows.empty()) {
      const std::size_t take_now = std::min(kLinesPerBlock * row - pending_.size(), rows.size());
      pending_.insert(pending_.end(), rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(take_now));
      rows = rows.subspan(take_now);
      const std::size_t lines = pending_.size() / row;
      if (lines == kLinesPerBlock || lines_in_ + lines == height_) {
        if (lines_in_ + lines > height_) fail("no more rows than the EXR picture's height");
        auto block = std::make_shared<std::vector<std::uint16_t>>(std::move(pending_));
        pending_ = {};
        const std::size_t first = lines_in_, width = width_;
        State* state = state_.get();
        state->pool.add([block, first, lines, width, state] {
          std::unique_ptr<Scratch> scratch = state->scratch.take();
          Bytes chunk = block_chunk(*block, width, first, lines, *scratch);
          state->scratch.give(std::move(scratch));
          return chunk;
        });
        lines_in_ += lines;
      }
    }
    take(false);
  } catch (const std::bad_alloc&) {
    error_ = kNoMemory;
  }
}

Encoded ExrStream::finish() {
  if (!error_.empty()) return error_;
  if (lines_in_ != height_) fail("every row of an EXR picture before its end");
  return or_no_memory([&]() -> Encoded {
    take(true);
    state_.reset();
    return std::move(out_);
  });
}

}  // namespace nimbrell::hdr
