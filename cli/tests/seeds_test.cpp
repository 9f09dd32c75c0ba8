// Seed batches: the --seeds values, the names of a batch's files, and a batch
// rendered from outside against single exports of the same seeds.
#include "../seeds.h"

#include <gtest/gtest.h>

#include "cli_fixture.h"

namespace {

using namespace nimbrell::cli_test;
using nimbrell::cli::parse_seeds;
using nimbrell::cli::seeded_path;
using Seeds = std::vector<std::uint32_t>;

TEST(Seeds, RangesAndListsAndWhatIsRefused) {
  struct Case {
    std::string_view text;
    std::optional<Seeds> seeds;
  };
  const Case cases[] = {
      {"3..5", Seeds{3, 4, 5}},
      {"7..7", Seeds{7}},
      {"4294967294..4294967295", Seeds{4294967294u, 4294967295u}},  // no wrap past the top
      {"12,3,7", Seeds{12, 3, 7}},  // in the order given
      {"5,5,6", Seeds{5, 6}},       // a seed named twice renders once
      {"9", Seeds{9}},
      {"5..3", std::nullopt},
      {"1..", std::nullopt},
      {"..4", std::nullopt},
      {"1,,2", std::nullopt},
      {"1,", std::nullopt},
      {"-1", std::nullopt},
      {"4294967296", std::nullopt},
      {"0..10000", std::nullopt},  // 10,001 seeds: past the batch's limit
      {"", std::nullopt},
      {"a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(parse_seeds(c.text), c.seeds);
  }
  EXPECT_EQ(parse_seeds("0..9999")->size(), 10'000u);  // the most a batch takes
}

TEST(Seeds, EachFileIsTheStemAndItsSeed) {
  EXPECT_EQ(seeded_path("sky.png", 7), "sky-7.png");
  EXPECT_EQ(seeded_path("out/red-canyon-rgbm.png", 12), "out/red-canyon-rgbm-12.png");
  EXPECT_EQ(seeded_path("sky", 0), "sky-0");
  EXPECT_EQ(seeded_path("a.b/sky.tar.exr", 3), "a.b/sky.tar-3.exr");
}

TEST(Seeds, ABatchSeedsTheExportAndTheLightingAndLabelsEachFile) {
  const auto one = nimbrell::cli::render_files(std::nullopt, "sky.png", "");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_FALSE(one[0].seed.has_value());
  EXPECT_EQ(one[0].path, "sky.png");
  EXPECT_EQ(one[0].label, "");
  const auto batch = nimbrell::cli::render_files(Seeds{9, 2}, "sky.png", "out/sky.json");
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[1].seed, 2u);
  EXPECT_EQ(batch[1].path, "sky-2.png");
  EXPECT_EQ(batch[1].lighting, "out/sky-2.json");
  EXPECT_EQ(batch[1].label, "File 2 of 2 (seed 2): ");
  EXPECT_EQ(nimbrell::cli::render_files(Seeds{9}, "sky.png", "")[0].lighting, "");
}

class CliSeeds : public CliFixture {};

// One renderer serves the batch; each file is what a single export of its seed
// writes, and the seed shows in the noise.
TEST_F(CliSeeds, ABatchMatchesSingleExportsOfItsSeeds) {
  const std::string layer = "\nlayer noise {\n}\n";
  file("isle.kesp", "kesp 1\nname Isle\nseed 1\n" + layer);
  file("isle-5.kesp", "kesp 1\nname Isle\nseed 5\n" + layer);
  Outcome batch = run("render isle.kesp --size 8 --samples 1 --seeds 4..5 -o batch.png");
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(batch.out,
            "Exported batch-4.png: 48×8, 0.0 MB.\n"
            "Exported batch-5.png: 48×8, 0.0 MB.\n");
  EXPECT_NE(batch.err.find("File 1 of 2 (seed 4): Rendering a 48×8 strip…\n"), std::string::npos)
      << batch.err;
  EXPECT_NE(batch.err.find("File 2 of 2 (seed 5): Encoding the strip…\n"), std::string::npos);

  Outcome single = run("render isle-5.kesp --size 8 --samples 1 -o single.png");
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(slurp(dir_ / "batch-5.png"), slurp(dir_ / "single.png"));
  EXPECT_NE(slurp(dir_ / "batch-4.png"), slurp(dir_ / "batch-5.png"));
}

TEST_F(CliSeeds, ABadSeedListOrAnUnwritableFileCostsNoRender) {
  struct Case {
    std::string args, err;
  };
  const Case cases[] = {
      {"render calibration --seeds 5..3",
       "nimbrell-cli render: --seeds takes A..B or a comma list of whole numbers (at most 10000 "
       "seeds), not `5..3`\n"},
      // The second seed's file is a folder: refused before the first renders.
      {"render calibration --size 4 --seeds 1,2 -o x.png", "x-2.png: is a directory\n"},
  };
  fs::create_directory(dir_ / "x-2.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(files(), std::vector<std::string>{"x-2.png"});
  }
}

}  // namespace
