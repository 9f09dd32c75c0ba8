// Seed batches for nimbrell-cli render: the seeds a --seeds value names and the
// file each seed's export goes to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrell::cli {

// The most seeds one batch renders: a typo such as 1..1000000 is refused rather
// than started.
inline constexpr std::size_t kMostSeeds = 10'000;

// "A..B" (A to B inclusive, A ≤ B) or a comma list "3,7,12", each seed a whole
// number from 0 to 4294967295, in the order given; a seed named twice is taken
// once. Nothing for any other text, or more than kMostSeeds seeds.
std::optional<std::vector<std::uint32_t>> parse_seeds(std::string_view text);

// The path with "-{seed}" after its stem: "out/sky.png" with seed 7 gives
// "out/sky-7.png", "sky" gives "sky-7".
std::string seeded_path(std::string_view path, std::uint32_t seed);

// One file of a render: the seed to render with (none keeps the preset's), the
// export's path, where its lighting JSON goes (empty for none) and what its
// progress messages start with.
struct RenderFile {
  std::optional<std::uint32_t> seed;
  std::string path;
  std::string lighting;
  std::string label;  // "" alone; "File 2 of 5 (seed 7): " in a batch
};

// The files of a render to `path` (and `lighting`, empty for none): one, or one
// a seed with both names seeded.
std::vector<RenderFile> render_files(const std::optional<std::vector<std::uint32_t>>& seeds,
                                     const std::string& path, const std::string& lighting);

}  // namespace nimbrell::cli
