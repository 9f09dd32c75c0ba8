/*
 * Turns a name into lowercase ASCII letters and digits, with one hyphen for each inner run of
 * other characters: "Red  Sky!" gives "red-sky".
 */
#include "kesp/slug.h"

namespace nimbrell::kesp {

std::string slug(std::string_view name) {
  std::string out;
  bool hyphen = false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    bool keep = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    if (!keep) {
      // Stays false while `out` is empty, so no hyphen leads.
      hyphen = !out.empty();
      continue;
    }
    if (hyphen) out += '-';
    hyphen = false;
    out += static_cast<char>(u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u);
  }
  return out.empty() ? "nimbrell" : out;
}

}  // namespace nimbrell::kesp
