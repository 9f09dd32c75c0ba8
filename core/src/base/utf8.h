// UTF-8 checks: whether bytes are text, and text to show for bytes that may not be.
#pragma once

#include <string>
#include <string_view>

namespace nimbrell {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD, one for each maximal
// ill-formed subpart: file names as display text.
std::string lossy_utf8(std::string_view bytes);

}  // namespace nimbrell
