#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "kesp/text_internal.h"

namespace nimbrell::kesp::detail {
namespace {

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
         c == 0x205f || c == 0x3000;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The code point at text[at] and its length in bytes; length 0 when the bytes
// there are not a well-formed UTF-8 sequence. Only sequences up to three bytes
// matter here: every white-space character lies below U+10000.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  auto continuation = [&](std::size_t i) {
    return at + i < text.size() && (byte(i) & 0xc0) == 0x80;
  };
  unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  if (lead >= 0xc2 && lead < 0xe0 && continuation(1)) {
    return {static_cast<char32_t>((lead & 0x1f) << 6 | (byte(1) & 0x3f)), 2};
  }
  if (lead >= 0xe0 && lead < 0xf0 && continuation(1) && continuation(2)) {
    char32_t c = (lead & 0x0f) << 12 | (byte(1) & 0x3f) << 6 | (byte(2) & 0x3f);
    if (c >= 0x800 && (c < 0xd800 || c > 0xdfff)) return {c, 3};
  }
  return {0, 0};
}

}  // namespace

std::size_t space_at(std::string_view text, std::size_t at) {
  auto [c, length] = decode(text, at);
  return length != 0 && is_space(c) ? length : 0;
}

std::size_t space_before_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last character: at most three bytes back.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 3 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80)
      --start;
    std::size_t length = space_at(text, start);
    if (length == 0 || start + length != end) break;
    end = start;
  }
  return text.size() - end;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = space_at(text, begin);
    if (length == 0) break;
    begin += length;
  }
  text.remove_prefix(begin);
  text.remove_suffix(space_before_end(text));
  return text;
}

std::vector<std::string_view> split(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t length = space_at(line, at);
    if (length != 0) {
      at += length;
      continue;
    }
    std::size_t start = at;
    while (at < line.size() && space_at(line, at) == 0) ++at;
    tokens.push_back(line.substr(start, at - start));
  }
  return tokens;
}

std::optional<float> read_number(std::string_view token) {
  // Check the grammar first: from_chars alone would take "inf" and "nan" and
  // refuse a leading "+".
  std::size_t at = 0;
  bool negative = false;
  if (at < token.size() && (token[at] == '+' || token[at] == '-')) negative = token[at++] == '-';
  std::size_t digits_start = at;
  while (at < token.size() && is_digit(token[at])) ++at;
  std::size_t whole_digits = at - digits_start;
  std::size_t fraction_digits = 0;
  if (at < token.size() && token[at] == '.') {
    std::size_t fraction_start = ++at;
    while (at < token.size() && is_digit(token[at])) ++at;
    fraction_digits = at - fraction_start;
  }
  if (whole_digits + fraction_digits == 0) return std::nullopt;
  std::size_t mantissa_end = at;
  if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
    ++at;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
    std::size_t exponent_start = at;
    while (at < token.size() && is_digit(token[at])) ++at;
    if (at == exponent_start) return std::nullopt;
  }
  if (at != token.size()) return std::nullopt;

  std::string_view literal = token;
  if (literal.front() == '+') literal.remove_prefix(1);
  float value = 0;
  auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (error == std::errc() && end == literal.data() + literal.size()) return value;
  if (error != std::errc::result_out_of_range) return std::nullopt;

  // Out of range: too large (refused) or so small that it rounds to zero
  // (accepted). Tell them apart by the decimal exponent of the first non-zero
  // digit, in saturating arithmetic so that any exponent's length is safe.
  std::string_view mantissa = token.substr(digits_start, mantissa_end - digits_start);
  std::int64_t position = 0;  // decimal exponent of the first non-zero digit
  bool found = false;
  std::int64_t before_point = static_cast<std::int64_t>(whole_digits);
  for (std::size_t i = 0, digit = 0; i < mantissa.size(); ++i) {
    if (mantissa[i] == '.') continue;
    if (mantissa[i] != '0') {
      position = before_point - 1 - static_cast<std::int64_t>(digit);
      found = true;
      break;
    }
    ++digit;
  }
  if (!found) return negative ? -0.0f : 0.0f;
  std::int64_t exponent = 0;
  if (mantissa_end < token.size()) {
    std::size_t e = mantissa_end + 1;
    bool exponent_negative = token[e] == '-';
    if (token[e] == '+' || token[e] == '-') ++e;
    constexpr std::int64_t kCap = std::int64_t{1} << 40;
    for (; e < token.size(); ++e) exponent = std::min(kCap, exponent * 10 + (token[e] - '0'));
    if (exponent_negative) exponent = -exponent;
  }
  if (position + exponent < 0) return negative ? -0.0f : 0.0f;
  return std::nullopt;
}

std::optional<std::uint32_t> read_whole(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : token) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace nimbrell::kesp::detail
