/*
 * Checks the table of built-in presets: each text is parsed with the kesp reader and written back,
 * and the parsed list is compared with the expected names, kinds and crunch settings. Two presets
 * are then opened by file name to pin individual layer values. The table and the list from
 * built_in() share one order, which the index-based checks depend on.
 */
#include "presets/presets.h"

#include <gtest/gtest.h>

#include "kesp/reader.h"
#include "kesp/writer.h"

namespace nimbrell::presets {
namespace {

TEST(Presets, EveryTextWritesBackByteForByte) {
  for (const Entry& entry : kTable) {
    auto preset = kesp::parse(entry.text);
    ASSERT_TRUE(preset.ok()) << entry.file_name << ": " << preset.error().display();
    // Texts must already be in the writer's own form, so a new preset with other spacing or number
    // spelling fails here even if it parses.
    EXPECT_EQ(kesp::write(preset.value()), entry.text) << entry.file_name;
    EXPECT_EQ(preset->turn, (kesp::Turn{0, 0, 0})) << entry.file_name;
  }
}

TEST(Presets, TableOrderNamesAndTypes) {
  auto presets = built_in();
  ASSERT_EQ(presets.size(), 30u);
  const char* names[] = {
      "Calibration", "Softbox Studio", "Window Light", "Three Point", "Ring Light", "Neon Ring",
      "Overcast Card", "Sunset Card", "Night Card", "Pop Gradient", "Red Canyon", "Retro Canyon",
      "Archipelago", "Verdant Valley", "Snow Peaks", "Storm Coast", "Ember Dusk", "Dust Basin",
      "Alien Dunes", "Midnight Lake", "Grey Moon", "Orbit Rise", "Lava World", "Gas Giant Rise",
      "Ring Shadow", "Ice Rings", "Emerald Nebula", "Blue Giant", "Dead Star", "Pixel Nebula"};
  // The index decides the kind: 0 to 9 abstract, 10 to 20 landscape, 21 to 29 space. Adding or
  // moving a preset shifts these limits and the crunch positions 11 and 29.
  for (std::size_t i = 0; i < presets.size(); ++i) {
    EXPECT_EQ(presets[i].name, names[i]);
    kesp::Kind kind = i < 10 ? kesp::Kind::abstract : i < 21 ? kesp::Kind::landscape : kesp::Kind::space;
    EXPECT_EQ(presets[i].kind, kind) << names[i];
    // The file name is the name in lower case with hyphens.
    std::string file;
    for (char c : std::string(names[i])) file += c == ' ' ? '-' : static_cast<char>(std::tolower(c));
    EXPECT_EQ(kTable[i].file_name, file + ".kesp");
    EXPECT_EQ(presets[i].crunch.has_value(), i == 11 || i == 29) << names[i];
    if (presets[i].crunch) {
      EXPECT_EQ(*presets[i].crunch, (kesp::Crunch{64, 256, 0.35f}));
    }
  }
  EXPECT_EQ(presets[0].notes.size(), 2u);
  ASSERT_EQ(presets[0].layers.size(), 1u);
  EXPECT_EQ(presets[0].layers[0].body.word(), "calibration");
}

TEST(Presets, Archipelago) {
  const Entry* entry = find("archipelago.kesp");
  ASSERT_NE(entry, nullptr);
  // The lookup wants the whole file name with its extension and gives null otherwise.
  EXPECT_EQ(find("archipelago"), nullptr);
  auto preset = kesp::parse(entry->text).value();
  ASSERT_EQ(preset.layers.size(), 6u);
  // std::get throws if the layer is of another kind, so the layers' order is checked too.
  const auto& terrain = std::get<kesp::Terrain>(preset.layers[3].body.value);
  EXPECT_EQ(terrain.basin_radius, 1500);
  EXPECT_EQ(terrain.basin_depth, 0.58f);
  EXPECT_EQ(terrain.terrace_steps, 0);
  EXPECT_EQ(std::get<kesp::Water>(preset.layers[4].body.value).level, 300);
}

TEST(Presets, EmeraldNebulasSecondStarsHaveTheirOwnSeed) {
  auto preset = kesp::parse(find("emerald-nebula.kesp")->text).value();
  std::vector<std::uint32_t> seeds;
  for (const auto& layer : preset.layers) {
    if (auto* stars = std::get_if<kesp::Stars>(&layer.body.value)) seeds.push_back(stars->seed);
  }
  EXPECT_EQ(seeds, (std::vector<std::uint32_t>{0, 5}));
}

}  // namespace
}  // namespace nimbrell::presets
