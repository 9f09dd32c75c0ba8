// The terrain's heightmap made on the GPU (gpu/ground) on the machine's driver:
// the tile's seams, its range, flat maps, terraces, the switches that turn dunes
// and octaves off, and the cache that must name what the map really holds.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gpu/ground.h"
#include "gpu_fixture.h"

namespace nimbrell::gpu::test {
namespace {

constexpr std::uint32_t kSide = HEIGHTMAP_SIDE;

Preset terrain_preset(const Terrain& t) { return preset_of({layer(t)}); }
Gen gen_of(const Terrain& t) { return scene(terrain_preset(t)).gen; }

// A terrain with neither craters nor dunes nor terraces.
Terrain plain_terrain() {
  Terrain t;
  t.seed = 7;
  return t;
}

class GpuHeightmap : public GpuShader {
 protected:
  static Ground& ground() { return renderer_->ground(); }
  static Device& device() { return renderer_->device(); }

  // Generates `gen` in a submission of its own and reads the map back.
  static std::vector<float> generate(const Gen& gen) {
    auto commands = device().begin();
    EXPECT_TRUE(commands.ok());
    auto recorded = ground().prepare(commands.value(), gen);
    EXPECT_TRUE(recorded.ok() && recorded.value()) << "the block was generated before";
    EXPECT_TRUE(device().submit(std::move(commands.value())).ok());
    auto heights = ground().read_heights();
    EXPECT_TRUE(heights.ok());
    return heights.ok() ? heights.value() : std::vector<float>(std::size_t{kSide} * kSide);
  }

  // Records the preset's ground into a new command buffer; submits it when asked,
  // else drops it. Returns whether a generation was recorded.
  static bool prepare(const Preset& preset, bool submit = true) {
    auto commands = device().begin();
    EXPECT_TRUE(commands.ok());
    auto recorded = renderer_->prepare_ground(commands.value(), preset);
    EXPECT_TRUE(recorded.ok());
    if (submit) {
      EXPECT_TRUE(device().submit(std::move(commands.value())).ok());
    }
    return recorded.ok() && recorded.value();
  }
};

float at(const std::vector<float>& map, std::uint32_t x, std::uint32_t y) {
  return map[std::size_t{y} * kSide + x];
}

TEST_F(GpuHeightmap, TilesWithoutASeamAndSpansZeroToOne) {
  Terrain t = plain_terrain();
  t.craters = 0.8f;
  t.dunes_spacing = 300;  // 40 waves across the 12 km tile
  t.dunes_height = 0.6f;
  const Gen gen = gen_of(t);
  ASSERT_GT(gen.more.x, 0);
  ASSERT_GT(gen.more.y, 0);
  const std::vector<float> map = generate(gen);

  // The worst step between neighbours inside the tile, and across its edges
  // (column 2047 to column 0, row 2047 to row 0).
  float within = 0, across = 0;
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x + 1 < kSide; ++x) {
      within = std::max(within, std::abs(at(map, x + 1, y) - at(map, x, y)));
      within = std::max(within, std::abs(at(map, y, x + 1) - at(map, y, x)));
    }
    across = std::max(across, std::abs(at(map, 0, y) - at(map, kSide - 1, y)));
    across = std::max(across, std::abs(at(map, y, 0) - at(map, y, kSide - 1)));
  }
  EXPECT_GT(within, 0.0f);
  EXPECT_LE(across, within * 1.25f) << "within " << within;

  auto [lo, hi] = std::minmax_element(map.begin(), map.end());
  EXPECT_EQ(*lo, 0.0f);
  EXPECT_NEAR(*hi, 1.0f, 1e-6f);
  EXPECT_TRUE(std::none_of(map.begin(), map.end(), [](float h) { return std::isnan(h); }));
}

// Sides of 4 put every texel's middle on a lattice point of every octave, where
// gradient noise is 0: all raw heights come out equal, and the range is empty.
TEST_F(GpuHeightmap, AFlatMapScalesToZero) {
  Gen flat = gen_of(plain_terrain());
  flat.info.x = 4;
  const std::vector<float> map = generate(flat);
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(map[i], 0.0f) << "texel " << i;
}

TEST_F(GpuHeightmap, TerracesLandOnTheirLevelsAndDunesOfHeightZeroAreOff) {
  const Gen plain = gen_of(plain_terrain());
  ASSERT_EQ(plain.shape.z, 0);
  const std::vector<float> untouched = generate(plain);

  Gen terraced = plain;
  terraced.shape.z = 4;
  terraced.shape.w = 0.2f;  // risers where a step's fraction is 0.4 to 0.6
  const std::vector<float> stepped = generate(terraced);
  std::size_t off_level = 0, risers = 0;
  std::array<std::size_t, 5> on_level{};
  for (std::size_t i = 0; i < stepped.size(); ++i) {
    float s = untouched[i] * 4;
    float f = s - std::floor(s);
    if (std::abs(f - 0.5f) < 0.1f + 1e-3f) {
      ++risers;
      continue;
    }
    float want = (std::floor(s) + (f > 0.5f ? 1 : 0)) / 4;
    if (std::abs(stepped[i] - want) > 1e-6f) ++off_level;
    ++on_level[static_cast<std::size_t>(std::lround(want * 4))];
  }
  EXPECT_EQ(off_level, 0u);
  EXPECT_GT(risers, 0u);
  for (std::size_t k = 0; k < 5; ++k) EXPECT_GT(on_level[k], 0u) << "level " << k << " / 4";
  auto [lo, hi] = std::minmax_element(stepped.begin(), stepped.end());
  EXPECT_EQ(*lo, 0.0f);
  EXPECT_EQ(*hi, 1.0f);

  // Waves across the tile but no height: the same map, bit for bit.
  Gen flat_dunes = plain;
  flat_dunes.more.y = 40;
  EXPECT_TRUE(generate(flat_dunes) == untouched);
  // And a terrain with dunes of height 0 asks for no waves at all.
  Terrain t = plain_terrain();
  t.dunes_spacing = 300;
  EXPECT_TRUE(gen_of(t) == plain);
}

TEST_F(GpuHeightmap, TheCacheNamesWhatWasSubmitted) {
  Terrain t = plain_terrain();
  t.seed = 11;
  const Preset first = terrain_preset(t);
  EXPECT_TRUE(prepare(first));
  EXPECT_FALSE(prepare(first)) << "the same terrain again";
  ASSERT_TRUE(ground().generated());
  EXPECT_TRUE(*ground().generated() == gen_of(t));

  Terrain recoloured = t;
  recoloured.low = paint(0x102030);
  EXPECT_FALSE(prepare(terrain_preset(recoloured))) << "only the low colour changed";
  EXPECT_FALSE(prepare(preset_of({}))) << "no terrain keeps the map";
  Terrain one_octave = t;
  one_octave.detail = 1;
  EXPECT_TRUE(prepare(terrain_preset(one_octave)));
  one_octave.detail = 0;
  EXPECT_FALSE(prepare(terrain_preset(one_octave))) << "detail 0 is one octave";

  Terrain reshaped = t;
  reshaped.ridges = 0.9f;
  const Preset other = terrain_preset(reshaped);
  EXPECT_TRUE(prepare(other, /*submit=*/false)) << "a change of shape";
  EXPECT_TRUE(prepare(other)) << "the dropped recording left the cache as it was";
  EXPECT_FALSE(prepare(other));
}

// The preview records into its frame's buffer while an export records and submits
// its own: the cache follows the queue's order, not the recording's.
TEST_F(GpuHeightmap, TheLastSubmissionWins) {
  Terrain a = plain_terrain(), b = plain_terrain();
  a.seed = 21;
  b.seed = 22;
  auto frame = device().begin();
  ASSERT_TRUE(frame.ok());
  auto recorded = renderer_->prepare_ground(frame.value(), terrain_preset(a));
  ASSERT_TRUE(recorded.ok() && recorded.value());
  EXPECT_FALSE(ground().generated() && *ground().generated() == gen_of(a)) << "not yet submitted";

  EXPECT_TRUE(prepare(terrain_preset(b)));
  EXPECT_TRUE(*ground().generated() == gen_of(b));
  ASSERT_TRUE(device().submit(std::move(frame.value())).ok());
  EXPECT_TRUE(*ground().generated() == gen_of(a));
  EXPECT_FALSE(prepare(terrain_preset(a)));
  EXPECT_TRUE(prepare(terrain_preset(b)));
}

}  // namespace
}  // namespace nimbrell::gpu::test
