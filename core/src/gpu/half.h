// The read-back's name for base's half-float conversion (base/half.h).
#pragma once

#include <cstdint>

#include "base/half.h"

namespace nimbrell::gpu {

// float_from_half: the exact float of an IEEE binary16 bit pattern.
constexpr float half_to_float(std::uint16_t half) { return float_from_half(half); }

}  // namespace nimbrell::gpu
