#include "base/utf8.h"

#include <cstddef>
#include <cstdint>

namespace nimbrell {
namespace {

// The length of the well-formed sequence starting at `at`, or 0 when it is
// ill-formed; `*bad` then gets the length of its maximal ill-formed subpart.
std::size_t sequence(std::string_view s, std::size_t at, std::size_t* bad) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  std::uint8_t lead = byte(at);
  *bad = 1;
  if (lead < 0x80) return 1;
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xbf;  // the second byte's range
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // no overlong forms
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= s.size()) return 0;
    std::uint8_t b = byte(at + i);
    bool fits = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xbf);
    if (!fits) return 0;
    *bad = i + 1;
  }
  *bad = length;
  return length;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t bad;
    std::size_t n = sequence(bytes, at, &bad);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t bad;
    std::size_t n = sequence(bytes, at, &bad);
    if (n == 0) {
      out += "\xef\xbf\xbd";
      at += bad;  // the maximal subpart: the bytes that began a valid sequence
    } else {
      out.append(bytes.substr(at, n));
      at += n;
    }
  }
  return out;
}

}  // namespace nimbrell
