// The preset text writer: one canonical text for a preset, byte for byte. The
// writer checks nothing; a preset that breaks the model's ranges still writes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kesp/model.h"

namespace nimbrell::kesp {

// The canonical text: lines ended by a line feed, the last one included.
std::string write(const Preset& preset);

// The format's number: a whole number when the value is whole and below 10^9 in
// magnitude, else fixed point with four decimals, correctly rounded, trailing
// zeros and point removed. A value that rounds to zero prints "0"; no exponent.
std::string num(float value);

// "#rrggbb", then " " and the intensity unless it is exactly 1.
std::string color_text(std::array<std::uint8_t, 3> rgb, float intensity);

}  // namespace nimbrell::kesp
