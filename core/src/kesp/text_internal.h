// Text helpers shared by the reader and the writer: Unicode white space in UTF-8
// and the number grammar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace nimbrell::kesp::detail {

// The byte length of the white-space character (Unicode White_Space) that starts
// at text[at], or 0 when there is none. Bytes that are not valid UTF-8 are never
// white space.
std::size_t space_at(std::string_view text, std::size_t at);

// The length of the white space that ends text.
std::size_t space_before_end(std::string_view text);

// The text without white space at either end.
std::string_view trim(std::string_view text);

// The tokens of a trimmed line, split at runs of white space.
std::vector<std::string_view> split(std::string_view line);

// A decimal literal (sign, digits with an optional point and fraction, optional
// exponent) read to the nearest float. Nothing for any other text, including
// infinities, NaNs and literals too large for a float; a literal too small is
// read as a zero of its sign.
std::optional<float> read_number(std::string_view token);

// Digits with an optional leading "+", at most 4294967295.
std::optional<std::uint32_t> read_whole(std::string_view token);

}  // namespace nimbrell::kesp::detail
