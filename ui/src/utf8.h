// File names as display text: what is not UTF-8 in them replaced.
#pragma once

#include <string>
#include <string_view>

namespace nimbrell::ui {

// `bytes` with every ill-formed sequence replaced by U+FFFD, one for each maximal
// ill-formed subpart.
std::string lossy_utf8(std::string_view bytes);

}  // namespace nimbrell::ui
