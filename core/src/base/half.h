// IEEE binary16 ("half") to binary32, the one conversion the GPU's read-backs, the
// strip and the writers share. Inline, since the writers convert every channel
// of an image with it.
#pragma once

#include <bit>
#include <cstdint>

namespace nimbrell {

// The float of a finite half with its sign bit clear (a pattern of 0 to 0x7BFF),
// exactly: the common case on its own, for a writer that has already sent
// negatives, infinities and NaN elsewhere. Any other pattern is a caller's error.
constexpr float float_from_half_magnitude(std::uint16_t magnitude) {
  if ((magnitude & 0x7C00u) == 0) {
    // Zero or a subnormal, m * 2^-24: exact in a float, whose 24-bit significand
    // holds the 10 bits and whose exponent reaches far lower.
    return static_cast<float>(magnitude) * 0x1p-24f;
  }
  // Exponent and mantissa moved to a float's places, the exponent rebiased 15 -> 127.
  return std::bit_cast<float>((std::uint32_t{magnitude} << 13) + (112u << 23));
}

// The float a binary16 bit pattern stands for, exactly: every half value,
// subnormals, signed zeros and infinities included, has one float that equals
// it, and a NaN keeps its sign and payload.
constexpr float float_from_half(std::uint16_t half) {
  const std::uint16_t magnitude = half & 0x7FFFu;
  const std::uint32_t unsigned_bits =
      (magnitude & 0x7C00u) == 0x7C00u
          ? 0x7F800000u | (std::uint32_t{magnitude & 0x3FFu} << 13)  // infinity, or NaN with its payload
          : std::bit_cast<std::uint32_t>(float_from_half_magnitude(magnitude));
  return std::bit_cast<float>(unsigned_bits | (std::uint32_t{half & 0x8000u} << 16));
}

}  // namespace nimbrell
