// The file-name stem made from a preset's name, for saved presets and exports.
#pragma once

#include <string>
#include <string_view>

namespace nimbrell::kesp {

// ASCII letters (lowered) and digits kept, every run of anything else one
// hyphen, none at the ends; "nimbrell" when nothing is left. "Red Canyon" gives
// "red-canyon".
std::string slug(std::string_view name);

}  // namespace nimbrell::kesp
