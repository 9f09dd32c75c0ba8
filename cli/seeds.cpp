/*
 * Turns the text of a seeds value into a list of numbers, and such a list into one output file per
 * seed. parse_seeds gives nothing for text it refuses, while render_files takes an absent list as
 * one unseeded render, so a caller must tell the two apart before passing the result on.
 */
#include "seeds.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace nimbrell::cli {
namespace {

std::optional<std::uint32_t> seed_of(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes no sign or leading space for an unsigned type and stops at the first other
  // character, so "7x" is caught by `end` falling short.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> parse_seeds(std::string_view text) {
  std::vector<std::uint32_t> seeds;
  if (auto dots = text.find(".."); dots != std::string_view::npos) {
    auto first = seed_of(text.substr(0, dots));
    auto last = seed_of(text.substr(dots + 2));
    // The order is checked before the subtraction, which would otherwise wrap. 1..10000 differs by
    // 9999 and passes; 0..10000 is one seed too many.
    if (!first || !last || *first > *last || *last - *first >= kMostSeeds) return std::nullopt;
    // A 32-bit counter could never pass 4294967295, and the loop would not end.
    for (std::uint64_t s = *first; s <= *last; ++s) seeds.push_back(static_cast<std::uint32_t>(s));
    return seeds;
  }
  for (std::size_t at = 0;;) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    auto seed = seed_of(text.substr(at, comma - at));
    if (!seed) return std::nullopt;
    if (std::find(seeds.begin(), seeds.end(), *seed) == seeds.end()) seeds.push_back(*seed);
    if (seeds.size() > kMostSeeds) return std::nullopt;
    // After a trailing comma `at` equals the size, so the next piece is empty and refused.
    if (comma == text.size()) break;
    at = comma + 1;
  }
  return seeds;
}

std::string seeded_path(std::string_view path, std::uint32_t seed) {
  const std::filesystem::path p(path);
  std::filesystem::path named = p.parent_path() / (p.stem().string() + "-" + std::to_string(seed));
  named += p.extension();
  return named.string();
}

std::vector<RenderFile> render_files(const std::optional<std::vector<std::uint32_t>>& seeds,
                                     const std::string& path, const std::string& lighting) {
  if (!seeds) return {{std::nullopt, path, lighting, ""}};
  std::vector<RenderFile> files;
  for (std::size_t i = 0; i < seeds->size(); ++i) {
    const std::uint32_t seed = (*seeds)[i];
    files.push_back({seed, seeded_path(path, seed), lighting.empty() ? "" : seeded_path(lighting, seed),
                     "File " + std::to_string(i + 1) + " of " + std::to_string(seeds->size()) +
                         " (seed " + std::to_string(seed) + "): "});
  }
  return files;
}

}  // namespace nimbrell::cli
