#include "ktx/ktx2.h"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "base/fail.h"
#include "base/parallel.h"

namespace nimbrell::ktx {
namespace {

constexpr std::uint16_t kHalfOne = 0x3C00;  // alpha: every texel is opaque

void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_u64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void patch_u32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void patch_u64(Bytes& out, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void pad_to(Bytes& out, std::size_t alignment) {
  while (out.size() % alignment != 0) out.push_back(0);
}

// The Khronos basic data format descriptor of VK_FORMAT_R16G16B16A16_SFLOAT: one
// block of 24 bytes and four samples of 16 bytes, after the u32 total size.
void data_format_descriptor(Bytes& out) {
  constexpr std::uint32_t kSamples = 4;
  constexpr std::uint32_t kBlockSize = 24 + 16 * kSamples;  // 88
  put_u32(out, 4 + kBlockSize);  // dfdTotalSize: 92
  put_u32(out, 0);               // vendorId 0 (Khronos), descriptorType 0 (basic)
  put_u32(out, 2 | kBlockSize << 16);  // versionNumber 2, descriptorBlockSize
  put_u32(out, 1                   // colorModel KHR_DF_MODEL_RGBSDA
               | 1 << 8            // colorPrimaries KHR_DF_PRIMARIES_BT709
               | 1 << 16           // transferFunction KHR_DF_TRANSFER_LINEAR
               | 0 << 24);         // flags KHR_DF_FLAG_ALPHA_STRAIGHT
  put_u32(out, 0);  // texelBlockDimension0..3, each stored as the size minus 1: 1×1×1×1
  put_u32(out, kTexelBytes);  // bytesPlane0 8, bytesPlane1..3 0
  put_u32(out, 0);            // bytesPlane4..7 0
  // Samples R, G, B, A: 16 bits each at bit 0, 16, 32, 48; the qualifiers FLOAT
  // (0x80) and SIGNED (0x40) over the channel id (R 0, G 1, B 2, A 15); a float
  // sample's lower and upper are the floats -1.0 and 1.0.
  constexpr std::uint32_t kChannels[kSamples] = {0, 1, 2, 15};
  for (std::uint32_t i = 0; i < kSamples; ++i) {
    put_u32(out, 16 * i                      // bitOffset
                     | (16 - 1) << 16        // bitLength, stored minus 1
                     | (kChannels[i] | 0xC0u) << 24);  // channelType and qualifiers
    put_u32(out, 0);           // samplePosition0..3
    put_u32(out, 0xBF800000);  // sampleLower: -1.0f
    put_u32(out, 0x3F800000);  // sampleUpper: 1.0f
  }
}

// One key/value entry: its length, the key, a NUL, the value with its own NUL,
// then zeros to a multiple of 4.
void key_value(Bytes& out, std::string_view key, std::string_view value) {
  put_u32(out, static_cast<std::uint32_t>(key.size() + 1 + value.size() + 1));
  out.insert(out.end(), key.begin(), key.end());
  out.push_back(0);
  out.insert(out.end(), value.begin(), value.end());
  out.push_back(0);
  pad_to(out, 4);
}

std::uint64_t level_bytes(std::uint32_t size) {
  return 6ull * size * size * kTexelBytes;
}

// Rows of the level as the container stores them: face after face, each face's
// rows from the top, four halves a texel with alpha 1. Writes the `rows` rows
// from `first` (counted over the whole level, face f's row y being f N + y) at
// `to`.
void lay_rows(const CubeLevel& level, std::uint64_t first, std::uint64_t rows, std::uint8_t* to) {
  const std::uint64_t n = level.size;
  const std::uint16_t* from = level.halves.data();
  detail::parallel_for(static_cast<std::size_t>(rows), [&](std::size_t r) {
    const std::uint64_t face_row = first + r;
    const std::uint64_t face = face_row / n, y = face_row % n;
    const std::uint16_t* src = from + (y * 6 * n + face * n) * 3;
    std::uint8_t* dst = to + r * n * kTexelBytes;
    for (std::uint64_t x = 0; x < n; ++x, src += 3, dst += kTexelBytes) {
      const std::uint16_t texel[4] = {src[0], src[1], src[2], kHalfOne};
      std::memcpy(dst, texel, kTexelBytes);  // little-endian, as the file is
    }
  });
}

// One Zstandard frame of the level's texels appended to `out`, its content size
// in its header. The texels are laid out and fed a band of rows at a time, so
// neither the whole raw level nor a worst-case output buffer is ever held; the
// compression runs on all cores (its bytes do not depend on how many).
std::optional<std::string> append_zstd(const CubeLevel& level, int zstd_level, Bytes& out) {
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!context) return std::string(kNoMemory);
  ZSTD_CCtx* c = context.get();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, zstd_level);
  // A library built without threads refuses this and compresses on one core.
  ZSTD_CCtx_setParameter(c, ZSTD_c_nbWorkers, static_cast<int>(detail::worker_count()));
  ZSTD_CCtx_setPledgedSrcSize(c, level_bytes(level.size));

  const std::uint64_t n = level.size;
  const std::uint64_t rows = 6 * n;
  // Bands of about 8 MiB of texels.
  const std::uint64_t band = std::max<std::uint64_t>(1, (std::uint64_t{8} << 20) / (n * kTexelBytes));
  Bytes texels(static_cast<std::size_t>(std::min(band, rows) * n * kTexelBytes));
  for (std::uint64_t first = 0; first < rows; first += band) {
    const std::uint64_t count = std::min(band, rows - first);
    lay_rows(level, first, count, texels.data());
    const bool last = first + count == rows;
    ZSTD_inBuffer in{texels.data(), static_cast<std::size_t>(count * n * kTexelBytes), 0};
    for (;;) {
      // Room for what the step may write: the output grows as it is written.
      const std::size_t room = ZSTD_CStreamOutSize();
      const std::size_t at = out.size();
      out.resize(at + room);
      ZSTD_outBuffer to{out.data() + at, room, 0};
      const std::size_t left = ZSTD_compressStream2(c, &to, &in, last ? ZSTD_e_end : ZSTD_e_continue);
      out.resize(at + to.pos);
      if (ZSTD_isError(left)) return std::string("Zstandard: ") + ZSTD_getErrorName(left);
      if (last ? left == 0 : in.pos == in.size) break;
    }
  }
  return std::nullopt;
}

}  // namespace

Encoded cube_ktx2(std::span<const CubeLevel> levels, const CubeOptions& options) {
  if (levels.empty() || levels[0].size == 0) fail("a cube map of at least one level and pixel");
  if (options.zstd_level < 0 || options.zstd_level > kMostZstdLevel) fail("a zstd level of 0 to 22");
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::uint32_t expected = std::max<std::uint32_t>(1, levels[0].size >> std::min<std::size_t>(i, 31));
    const std::uint64_t n = levels[i].size;
    if (n != expected || (i > 0 && levels[i - 1].size == 1) ||
        !detail::holds_exactly(levels[i].halves.size(), 6 * n, n, 3)) {
      fail("a cube map's levels, each half the last");
    }
  }
  const bool supercompressed = options.zstd_level > 0;
  const auto level_count = static_cast<std::uint32_t>(levels.size());

  return or_no_memory([&]() -> Encoded {
    Bytes out;
    std::uint64_t raw_total = 0;
    for (const CubeLevel& level : levels) raw_total += level_bytes(level.size);
    out.reserve(static_cast<std::size_t>((supercompressed ? raw_total / 2 : raw_total) + 1024));

    // Identifier: «KTX 20», CR LF, EOF (0x1A), LF.
    static constexpr std::uint8_t kIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32,
                                                     0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    for (std::uint8_t byte : kIdentifier) out.push_back(byte);

    // Header.
    put_u32(out, kVkFormatR16G16B16A16Sfloat);  // vkFormat
    put_u32(out, 2);                 // typeSize: the texels are 16-bit values
    put_u32(out, levels[0].size);    // pixelWidth
    put_u32(out, levels[0].size);    // pixelHeight
    put_u32(out, 0);                 // pixelDepth: not a 3-D texture
    put_u32(out, 0);                 // layerCount: not an array
    put_u32(out, 6);                 // faceCount: a cube map
    put_u32(out, level_count);       // levelCount
    put_u32(out, supercompressed ? kSchemeZstd : kSchemeNone);  // supercompressionScheme

    // Index, patched once the parts are written.
    const std::size_t index_at = out.size();
    put_u32(out, 0);  // dfdByteOffset
    put_u32(out, 0);  // dfdByteLength
    put_u32(out, 0);  // kvdByteOffset
    put_u32(out, 0);  // kvdByteLength
    put_u64(out, 0);  // sgdByteOffset: no supercompression global data
    put_u64(out, 0);  // sgdByteLength

    // Level index: byteOffset, byteLength, uncompressedByteLength for each level.
    const std::size_t level_index_at = out.size();
    out.resize(out.size() + 24 * std::size_t{level_count}, 0);

    const std::size_t dfd_at = out.size();
    data_format_descriptor(out);
    patch_u32(out, index_at, static_cast<std::uint32_t>(dfd_at));
    patch_u32(out, index_at + 4, static_cast<std::uint32_t>(out.size() - dfd_at));

    // Keys sorted by their bytes: "KTXwriter" comes before "KTXwriterScParams".
    const std::size_t kvd_at = out.size();
    key_value(out, "KTXwriter", options.writer);
    if (supercompressed) key_value(out, "KTXwriterScParams", "--zstd " + std::to_string(options.zstd_level));
    patch_u32(out, index_at + 8, static_cast<std::uint32_t>(kvd_at));
    patch_u32(out, index_at + 12, static_cast<std::uint32_t>(out.size() - kvd_at));

    // Levels, smallest first. Unsupercompressed levels start at a multiple of
    // lcm(texel block size, 4) = 8; supercompressed ones need no alignment.
    for (std::size_t i = levels.size(); i-- > 0;) {
      const CubeLevel& level = levels[i];
      const std::uint64_t raw = level_bytes(level.size);
      std::uint64_t stored = raw;
      if (!supercompressed) pad_to(out, kTexelBytes);
      const std::size_t at = out.size();
      if (supercompressed) {
        if (auto error = append_zstd(level, options.zstd_level, out)) return *error;
        stored = out.size() - at;
      } else {
        out.resize(at + static_cast<std::size_t>(raw));
        lay_rows(level, 0, 6 * std::uint64_t{level.size}, out.data() + at);
      }
      const std::size_t entry = level_index_at + 24 * i;
      patch_u64(out, entry, at);           // byteOffset
      patch_u64(out, entry + 8, stored);   // byteLength
      patch_u64(out, entry + 16, raw);     // uncompressedByteLength
    }
    return out;
  });
}

}  // namespace nimbrell::ktx
