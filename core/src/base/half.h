// IEEE binary16 ("half") to binary32, the one conversion the GPU's read-backs, the
// strip and the writers share.
#pragma once

#include <bit>
#include <cstdint>

namespace nimbrell {

// The float a binary16 bit pattern stands for, exactly: every half value,
// subnormals, signed zeros and infinities included, has one float that equals
// it, and a NaN keeps its sign and payload. Inline, since the writers convert
// every channel of an image with it.
constexpr float float_from_half(std::uint16_t half) {
  const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
  const std::uint32_t exponent = (half >> 10) & 0x1Fu;
  const std::uint32_t mantissa = half & 0x3FFu;
  if (exponent == 0) {
    // Zero or a subnormal, mantissa * 2^-24: exact in a float, whose 24-bit
    // significand holds the 10 bits and whose exponent reaches far lower.
    const float magnitude = static_cast<float>(mantissa) * 0x1p-24f;
    return sign != 0 ? -magnitude : magnitude;
  }
  const std::uint32_t bits = exponent == 0x1F
                                 ? sign | 0x7F800000u | (mantissa << 13)  // infinity, or NaN with its payload
                                 : sign | ((exponent + 112) << 23) | (mantissa << 13);  // rebias 15 -> 127
  return std::bit_cast<float>(bits);
}

}  // namespace nimbrell
