// A reader of KTX 2.0 files written here from Khronos' container format, for the
// tests: every structural rule is checked as it reads (ADD_FAILURE names the
// broken one), supercompressed levels are inflated by libzstd's own decoder, and
// the values are left to the tests.
#pragma once

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace nimbrell::ktx_test {

using Bytes = std::vector<std::uint8_t>;

inline std::uint32_t le32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b.at(at)} | std::uint32_t{b.at(at + 1)} << 8 |
         std::uint32_t{b.at(at + 2)} << 16 | std::uint32_t{b.at(at + 3)} << 24;
}
inline std::uint64_t le64(const Bytes& b, std::size_t at) {
  return std::uint64_t{le32(b, at)} | std::uint64_t{le32(b, at + 4)} << 32;
}

struct Level {
  std::uint64_t offset, length, uncompressed;
  Bytes texels;  // inflated when supercompressed
};

// A KTX 2.0 file as Khronos lays the container out.
struct Ktx2 {
  std::uint32_t vk_format, type_size, width, height, depth, layers, faces, level_count, scheme;
  std::uint32_t dfd_offset, dfd_length, kvd_offset, kvd_length;
  std::uint64_t sgd_offset, sgd_length;
  std::vector<Level> levels;
  std::vector<std::uint32_t> dfd;  // the descriptor's words, dfdTotalSize first
  std::map<std::string, std::string> kv;
  std::vector<std::string> keys_in_order;

  explicit Ktx2(const Bytes& f) {
    static constexpr std::uint8_t kId[12] = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(0, std::memcmp(f.data(), kId, 12)) << "identifier";
    std::uint32_t* header[] = {&vk_format, &type_size, &width, &height, &depth,
                               &layers,    &faces,     &level_count, &scheme};
    for (std::size_t i = 0; i < 9; ++i) *header[i] = le32(f, 12 + 4 * i);
    dfd_offset = le32(f, 48);
    dfd_length = le32(f, 52);
    kvd_offset = le32(f, 56);
    kvd_length = le32(f, 60);
    sgd_offset = le64(f, 64);
    sgd_length = le64(f, 72);
    const std::uint32_t count = std::max(level_count, 1u);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t at = 80 + 24 * std::size_t{i};
      levels.push_back({le64(f, at), le64(f, at + 8), le64(f, at + 16), {}});
    }
    // The descriptor follows the level index; its first word is its total size.
    EXPECT_EQ(dfd_offset, 80 + 24 * count) << "DFD right after the level index";
    EXPECT_EQ(dfd_offset % 4, 0u);
    EXPECT_EQ(le32(f, dfd_offset), dfd_length) << "dfdTotalSize";
    for (std::uint32_t at = 0; at < dfd_length; at += 4) dfd.push_back(le32(f, dfd_offset + at));
    // Key/value data: entries of length, key NUL value, padded to 4.
    EXPECT_EQ(kvd_offset, dfd_offset + dfd_length) << "key/value data right after the DFD";
    std::size_t at = kvd_offset;
    while (at < kvd_offset + kvd_length) {
      const std::uint32_t n = le32(f, at);
      const std::string entry(f.begin() + at + 4, f.begin() + at + 4 + n);
      const std::size_t nul = entry.find('\0');
      EXPECT_NE(nul, std::string::npos) << "a key ends in NUL";
      const std::string key = entry.substr(0, nul);
      const std::string value = entry.substr(nul + 1);
      kv[key] = value;
      keys_in_order.push_back(key);
      at += 4 + n;
      while (at % 4 != 0) EXPECT_EQ(f.at(at++), 0) << "value padding";
    }
    EXPECT_EQ(at, kvd_offset + kvd_length) << "kvdByteLength covers whole entries";
    // Levels are stored smallest first, each where the index says, the last
    // ending the file; without supercompression at multiples of 8 (the lcm of
    // the texel block size and 4), stored as long as they are.
    for (std::size_t i = 0; i < levels.size(); ++i) {
      Level& l = levels[i];
      EXPECT_GE(l.offset, kvd_offset + kvd_length);
      EXPECT_LE(l.offset + l.length, f.size());
      if (i + 1 < levels.size()) {
        EXPECT_LT(levels[i + 1].offset, l.offset) << "smallest level first";
      }
      if (scheme == 0) {
        EXPECT_EQ(l.offset % 8, 0u) << "level " << i;
        EXPECT_EQ(l.length, l.uncompressed);
        l.texels.assign(f.begin() + l.offset, f.begin() + l.offset + l.length);
      } else if (scheme == 2) {
        const std::uint8_t* src = f.data() + l.offset;
        EXPECT_EQ(ZSTD_getFrameContentSize(src, l.length), l.uncompressed);
        l.texels.resize(l.uncompressed);
        const std::size_t got = ZSTD_decompress(l.texels.data(), l.texels.size(), src, l.length);
        EXPECT_FALSE(ZSTD_isError(got)) << ZSTD_getErrorName(got);
        EXPECT_EQ(got, l.uncompressed);
      }
    }
    EXPECT_EQ(levels[0].offset + levels[0].length, f.size()) << "level 0 ends the file";
  }
};

}  // namespace nimbrell::ktx_test
