#include "kesp/model.h"

#include <gtest/gtest.h>

namespace nimbrell::kesp {
namespace {

TEST(Model, DefaultPreset) {
  Preset preset;
  EXPECT_EQ(preset.name, "Untitled");
  EXPECT_EQ(preset.seed, 1u);
  EXPECT_EQ(preset.kind, Kind::abstract);
  EXPECT_EQ(preset.turn, (Turn{0, 0, 0}));
  EXPECT_FALSE(preset.crunch);
  EXPECT_TRUE(preset.notes.empty());
  ASSERT_EQ(preset.layers.size(), 1u);
  const Layer& layer = preset.layers[0];
  EXPECT_EQ(layer.opacity, 1);
  EXPECT_FALSE(layer.hidden);
  EXPECT_EQ(layer.blend, Blend::normal);
  const auto* gradient = std::get_if<Gradient>(&layer.body.value);
  ASSERT_NE(gradient, nullptr);
  EXPECT_EQ(gradient->toward, (Dir{0, 90}));
  EXPECT_EQ(gradient->stops, (std::vector<Stop>{{0, paint(0x1d2026)}, {1, paint(0x9fb4d0)}}));
}

}  // namespace
}  // namespace nimbrell::kesp
