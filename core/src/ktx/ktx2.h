// The KTX 2.0 writer: a cube map of linear half floats to the bytes of a ".ktx2"
// file (Khronos' texture container), with optional Zstandard supercompression.
//
// The file holds VK_FORMAT_R16G16B16A16_SFLOAT texels (alpha 1), six faces a
// level in the container's face order +X, -X, +Y, -Y, +Z, -Z, each face's rows
// from the top. That order and orientation are Vulkan's cube-map convention, the
// one the strip already follows, so a strip's face f is the file's face f as it
// stands, with nothing flipped or rotated.
//
// Layout, in this order: the 12-byte identifier, the header (nine u32), the
// index (DFD and key/value offsets and lengths, no supercompression global
// data), the level index (offset, length and uncompressed length of each level,
// u64 each), the data format descriptor, the key/value data ("KTXwriter", and
// "KTXwriterScParams" when supercompressed), then the levels' images, smallest
// level first. All numbers are little-endian.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/encoded.h"

namespace nimbrell::ktx {

// The Vulkan format the file holds, and its bytes a texel.
inline constexpr std::uint32_t kVkFormatR16G16B16A16Sfloat = 97;
inline constexpr std::uint32_t kTexelBytes = 8;
// KTX 2.0's supercompression scheme numbers.
inline constexpr std::uint32_t kSchemeNone = 0;
inline constexpr std::uint32_t kSchemeZstd = 2;
// Zstandard's levels: 1 (fastest) to 22 (smallest).
inline constexpr int kMostZstdLevel = 22;

// One mip level: its six faces side by side as an export strip lays them out,
// 6 * size wide and size high, three binary16 values (linear R, G, B) a pixel,
// rows from the top. Level i of a chain has faces of max(1, size0 >> i).
struct CubeLevel {
  std::uint32_t size = 0;
  std::span<const std::uint16_t> halves;
};

struct CubeOptions {
  int zstd_level = 0;        // 0: no supercompression; 1 to 22: Zstandard at that level
  std::string_view writer;   // the "KTXwriter" value: the program and its version
};

// The file for `levels` (level 0 first). A chain that is empty, whose first face
// is 0 pixels, whose sizes do not halve level to level, whose value counts differ
// from 6 * size * size * 3, or a zstd level outside 0 to 22 is a caller's error
// and stops the program. Errors as values: "not enough memory", and Zstandard's
// own error name if it fails.
Encoded cube_ktx2(std::span<const CubeLevel> levels, const CubeOptions& options);

}  // namespace nimbrell::ktx
