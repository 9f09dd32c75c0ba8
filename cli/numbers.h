// The numbers the commands' options take, read strictly: the whole text is the
// number, within its range, or it is refused. Each command says why in its own
// words.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nimbrell::cli {

// A whole number within [low, high]; a sign, spaces or anything after it are refused.
inline std::optional<std::uint32_t> whole_number(std::string_view text, std::uint32_t low,
                                                 std::uint32_t high) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// A decimal number within [low, high], a leading "+" allowed; infinities, NaN
// and anything after the number are refused.
inline std::optional<float> decimal_number(std::string_view text, float low, float high) {
  if (text.starts_with('+')) text.remove_prefix(1);
  float value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !(value >= low && value <= high)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace nimbrell::cli
