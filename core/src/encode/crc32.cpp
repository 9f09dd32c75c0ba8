#include "encode/crc32.h"

namespace nimbrell::encode {

const std::array<std::uint32_t, 256>& crc32_table() {
  // A function-local static is initialised exactly once, even when several
  // threads arrive at the same time.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  const auto& table = crc32_table();
  std::uint32_t c = ~crc;
  for (std::uint8_t byte : bytes) c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
  return ~c;
}

}  // namespace nimbrell::encode
