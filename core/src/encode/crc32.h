// The standard CRC-32 (reflected polynomial 0xEDB88320), the one PNG chunks and
// zlib's crc32 use.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace nimbrell::encode {

// The 256-entry table, built on first use, once per process; safe when several
// threads ask first at the same time.
const std::array<std::uint32_t, 256>& crc32_table();

// Continues a CRC-32 over more bytes: start with 0 and feed the bytes in order;
// crc32(crc32(0, a), b) equals crc32(0, a then b). (The register starts at
// 0xFFFFFFFF and is complemented at the end, as zlib's crc32 does.)
std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace nimbrell::encode
