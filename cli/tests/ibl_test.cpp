// nimbrell-cli ibl and render --ibl from outside: the three files, the cube maps
// read back by the KTX2 tests' reader (the chain's sizes, six faces, half
// floats), the JSON as light prints it, and the refusals.
#include <gtest/gtest.h>

#include "cli_fixture.h"
#include "ktx2_reader.h"

namespace {

using namespace nimbrell::cli_test;
using nimbrell::ktx_test::Ktx2;

// Adds to the fixture a way to parse a cube map from the test's directory and one check of a whole
// mip chain, shared by the files of ibl and of render --ibl.
class CliIbl : public CliFixture {
 protected:
  Ktx2 read(std::string_view name) {
    const std::string bytes = slurp(dir_ / name);
    return Ktx2(nimbrell::ktx_test::Bytes(bytes.begin(), bytes.end()));
  }

  // A cube map of faces halving from `size` over `levels` levels: each level's
  // texels six faces of four halves, alpha 1 (0x3C00).
  static void expect_chain(const Ktx2& k, std::uint32_t size, std::uint32_t levels) {
    EXPECT_EQ(k.vk_format, 97u);  // VK_FORMAT_R16G16B16A16_SFLOAT
    EXPECT_EQ(k.width, size);
    EXPECT_EQ(k.height, size);
    EXPECT_EQ(k.faces, 6u);
    EXPECT_EQ(k.level_count, levels);
    // The loop below indexes `levels` by the expected count, so a mismatch has to stop here. The
    // assertion leaves only this function; the calling test goes on.
    ASSERT_EQ(k.levels.size(), levels);
    for (std::uint32_t i = 0; i < levels; ++i) {
      const std::size_t side = size >> i;
      // Eight bytes a texel, four halves of two bytes: a level of side 16 holds 6 * 16 * 16 * 8 =
      // 12288 bytes.
      ASSERT_EQ(k.levels[i].texels.size(), 6 * side * side * 8) << "level " << i;
      std::uint16_t alpha;
      // Alpha is the fourth half, so it starts at byte 6. Only the level's first texel is looked
      // at; memcpy reads it whatever its alignment.
      std::memcpy(&alpha, k.levels[i].texels.data() + 6, 2);
      EXPECT_EQ(alpha, 0x3C00);
    }
  }
};

// A plain sky whose lighting settles at the first doubling.
constexpr std::string_view kSky = "kesp 1\nname Sky\n\nlayer gradient {\n  stop 0 #203040\n}\n";

TEST_F(CliIbl, WritesTheChainTheIrradianceAndTheLightingAndRenderWritesThemBeside) {
  file("sky.kesp", kSky);
  // Run before `out` exists: the directory is not made for the user.
  Outcome baked = run("ibl sky.kesp -o out/sky --size 16 --march=1");
  EXPECT_EQ(baked.status, 1);  // no such directory
  fs::create_directory(dir_ / "out");
  // The chain stops at 8 pixels, so a size of 16 gives two levels, 16 and 8.
  baked = run("ibl sky.kesp -o out/sky --size 16 --march=1 --zstd 3");
  ASSERT_EQ(baked.status, 0) << baked.err;
  EXPECT_EQ(baked.out,
            "Wrote out/sky-specular.ktx2 (2 levels, 16 to 8 pixels), out/sky-irradiance.ktx2 "
            "(32 pixels) and out/sky-lighting.json.\n");
  EXPECT_NE(baked.err.find("Prefiltering level 1 of 1…"), std::string::npos) << baked.err;
  const Ktx2 specular = read("out/sky-specular.ktx2");
  EXPECT_EQ(specular.scheme, 2u);  // Zstandard
  expect_chain(specular, 16, 2);
  expect_chain(read("out/sky-irradiance.ktx2"), 32, 1);
  // light gets the same march but no --size, so the 16 given to ibl must not show in the lighting.
  EXPECT_EQ(slurp(dir_ / "out/sky-lighting.json"), run("light sky.kesp --march 1").out);

  // --size 8 is the strip's face size and does not reach the cube map, which starts at 256: 256,
  // 128, 64, 32, 16 and 8 make the six levels. The three names come from the output's stem,
  // "strip".
  Outcome rendered = run("render sky.kesp --size 8 --march 1 -o strip.exr --ibl");
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  EXPECT_EQ(rendered.out,
            "Exported strip.exr: 48×8, 0.0 MB.\n"
            "Wrote strip-specular.ktx2 (6 levels, 256 to 8 pixels), strip-irradiance.ktx2 "
            "(32 pixels) and strip-lighting.json.\n");
  expect_chain(read("strip-specular.ktx2"), 256, 6);
  // Without --zstd the levels are stored with no supercompression, which KTX2 marks as scheme 0.
  EXPECT_EQ(read("strip-specular.ktx2").scheme, 0u);
}

TEST_F(CliIbl, RefusalsAreOneLine) {
  struct Case {
    std::string args, err;
  };
  // Each `err` is only the start of the message, so texts ending in "usage:" leave the rest open.
  // 200 is within the range but no power of two, while 2048 is outside it, and the two get
  // different messages.
  const Case cases[] = {
      {"ibl -o sky", "nimbrell-cli ibl: name a preset file or a built-in preset; usage:"},
      {"ibl calibration", "nimbrell-cli ibl: name the files' stem with -o STEM; usage:"},
      {"ibl calibration -o", "nimbrell-cli ibl: -o needs a value"},
      {"ibl calibration -o sky --size 200",
       "nimbrell-cli ibl: the face size must be a power of two from 1 to 1024, not 200"},
      {"ibl calibration -o sky --size 2048",
       "nimbrell-cli ibl: --size takes a whole number from 1 to 1024, not `2048`"},
      {"ibl calibration -o sky --samples 5",
       "nimbrell-cli ibl: --samples takes a whole number from 1 to 4, not `5`"},
      {"ibl calibration -o sky --march=0",
       "nimbrell-cli ibl: --march takes a whole number from 1 to 64, not `0`"},
      {"ibl calibration -o sky --zstd 23",
       "nimbrell-cli ibl: --zstd takes a whole number from 1 to 22, not `23`"},
      {"ibl calibration -o sky --layout faces", "nimbrell-cli ibl: `--layout` is not an option;"},
      {"ibl calibration archipelago -o sky", "nimbrell-cli ibl: takes one preset;"},
      {"ibl calibration -o no/such/sky", "no/such/sky-specular.ktx2: "},
      {"render calibration --size 4 -o no/sky.png --ibl", "no/sky.png: "},
  };
  // No `left` is passed, so the directory must end up empty: no refusal may leave one of the three
  // files behind.
  for (const Case& c : cases) expect_refused(c.args, c.err);
}

}  // namespace
