// IEEE binary16 to binary32, exactly: every half value, subnormals, infinities and
// NaN (with its payload) included, has one float that equals it.
#pragma once

#include <cstdint>

namespace nimbrell::gpu {

float half_to_float(std::uint16_t half);

}  // namespace nimbrell::gpu
