// The atmosphere kinds on the GPU: the haze against its closed-form optical
// depth, the cloud deck's horizon, cover and lighting, probed from the eye, and
// the sun's disc and glow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gpu_land_fixture.h"

namespace nimbrell::gpu {
namespace {

using namespace nimbrell::gpu::test;

TEST_F(GpuShader, HazeHidesByTheThinningAir) {
  const Gradient black = flat(paint(0x000000));
  struct Case {
    const char* what;
    float density, height;
    bool terrain;  // stand the eye at 0 through a terrain, else the default 30 m
    Dir3 d;
  };
  const Case cases[] = {
      {"straight up from 0 hides 1 - 1/e", 1, 1000, true, {0, 1, 0}},
      {"straight up from 30 m, the eye without terrain", 1, 1000, false, {0, 1, 0}},
      {"slanting up", 2, 500, false, dir(40, 20)},
      {"exactly level: the straight line through 1e7 m", 0.00001f, 1000, false, {0, 0, 1}},
      {"looking down, the open sky below hides wholly", 0.5f, 800, false, dir(-70, -10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<kesp::Layer> ls = {layer(black)};
    if (c.terrain) ls.push_back(layer(eye_stand(0)));
    ls.push_back(layer(white_haze(c.density, c.height)));
    double want = haze_amount(c.density, c.height, c.terrain ? 0 : 30, c.d);
    EXPECT_RGB(probe1(preset_of(ls), c.d), grey(float(want)), 2e-5f);
  }
  EXPECT_NEAR(haze_amount(1, 1000, 0, {0, 1, 0}), 1 - std::exp(-1.0), 1e-9);

  // Toward the sun the haze glows with half the sun's light times its own share.
  Haze glowing = white_haze(1, 1000);
  glowing.sun = 1;
  Preset p = preset_of({layer(black), layer(glowing)});
  vec4 s = scene(p).sun_dir;
  Dir3 sun = {s.x, s.y, s.z};
  EXPECT_RGB(probe1(p, sun), grey(float(1.5 * haze_amount(1, 1000, 30, sun))), 2e-5f);
}

// A cloud deck of one colour over black, away from the sun, so that the colour
// probed is the deck's coverage.
Clouds plain_deck(float cover) {
  Clouds c;
  c.color = paint(0xffffff);
  c.shade = paint(0xffffff);
  c.cover = cover;
  c.softness = 0;
  c.height = 800;
  c.scale = 600;
  return c;
}

TEST_F(GpuShader, CloudsStayAboveTheHorizonAndThinTowardIt) {
  Preset p = preset_of({layer(flat(paint(0x000000))), layer(plain_deck(1))});
  // Directions from yaw 150 to 270, a third of a turn from the default sun.
  const float pitches[] = {-30, -1, 0, 0.5f, 2, 4, 6, 10, 25, 40};
  for (float pitch : pitches) {
    SCOPED_TRACE(testing::Message() << "pitch " << pitch);
    std::vector<Dir3> dirs;
    for (int k = 0; k < 24; ++k) dirs.push_back(dir(150 + k * 5, pitch));
    double fade = smoothstep(0, 0.12, std::sin(pitch * kPi / 180));
    float most = 0;
    for (const Rgb& c : probe(p, dirs)) {
      EXPECT_LE(c[0], fade + 1e-5);
      most = std::max(most, c[0]);
    }
    if (pitch <= 0) EXPECT_EQ(most, 0.0f);
    else EXPECT_GT(most, 0.97 * fade);  // cover 1 leaves the sheet nearly whole
  }
}

TEST_F(GpuShader, CloudCoverRunsFromClearToOvercast) {
  std::vector<Dir3> dirs;
  for (int k = 0; k < 64; ++k) dirs.push_back(dir(150 + (k % 16) * 8, 25 + (k / 16) * 12));
  auto mean = [&](float cover) {
    double sum = 0;
    for (const Rgb& c : probe(preset_of({layer(flat(paint(0x000000))), layer(plain_deck(cover))}), dirs)) {
      sum += c[0];
    }
    return sum / dirs.size();
  };
  EXPECT_LT(mean(0), 0.02);
  double half = mean(0.5);
  EXPECT_GT(half, 0.15);
  EXPECT_LT(half, 0.85);
  EXPECT_GT(mean(1), 0.9);
}

// With the sun straight overhead there is no step toward it: every cloud is lit
// 0.6 of the way from its shade to its colour.
TEST_F(GpuShader, CloudsUnderAnOverheadSunAreEvenlyLit) {
  Sun sun;
  sun.toward = {0, 90};
  sun.light = 0;  // no glow round it either
  Clouds c = plain_deck(1);
  c.color = paint(0xff0000);
  c.shade = paint(0x0000ff);
  c.detail = 3;
  // The sun at opacity 0 sets the scene's sun and draws nothing.
  Preset p = preset_of({layer(flat(paint(0x000000))), layer(sun, Blend::normal, 0), layer(c)});
  for (const Rgb& got : probe(p, {dir(10, 30), dir(100, 45), dir(200, 60), dir(300, 35)})) {
    EXPECT_NEAR(got[0], got[2] * 1.5f, 1e-4f);  // (0.6, 0, 0.4) times the coverage
    EXPECT_GT(got[0], 0.3f);
  }
}

// Mountains up to 3000 m round an eye stood 5 m above 0, under a deck 4000 m
// above the eye: every mountain the eye sees is nearer than the sheet behind it,
// so the clouds are cut wherever land is drawn and show wherever it is not.
TEST_F(GpuShader, LandNearerThanTheDeckCutsItsClouds) {
  Terrain hills = eye_stand(5);
  hills.scale = 1500;
  hills.height = 3000;
  hills.basin_radius = 4000;
  hills.ambient = 0;  // lit by the sun alone, not by the deck's light from above
  Clouds deck = plain_deck(1);
  deck.height = 4000;
  deck.color = deck.shade = paint(0xff0000);
  auto sky = layer(flat(paint(0x0000ff)));
  std::vector<Dir3> dirs;
  for (int k = 0; k < 96; ++k) dirs.push_back(dir(k * 3.75, 2 + (k % 8) * 4));
  auto land = probe(preset_of({sky, layer(hills)}), dirs);
  auto both = probe(preset_of({sky, layer(hills), layer(deck)}), dirs);
  int cut = 0, open = 0;
  for (std::size_t k = 0; k < dirs.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "direction " << k);
    bool drawn = land[k][2] < 0.9f;  // grey land, not the blue sky
    if (drawn) {
      ++cut;
      EXPECT_RGB(both[k], land[k], 0);
    } else {
      ++open;
      EXPECT_GT(both[k][0], 0.05f);
    }
  }
  EXPECT_GT(cut, 5);
  EXPECT_GT(open, 5);
}

TEST_F(GpuShader, SunWithItsGlow) {
  Sun sun;
  sun.toward = {0, 20};
  sun.size = 2;
  sun.softness = 0;
  sun.glow = {0.5f, 5};
  sun.color = paint(0xffffff, 4);
  // Over a sky gradient, nothing covers it: added on top.
  Preset p = preset_of({layer(flat(paint(0xffffff, 0.25f))), layer(sun, Blend::add)});
  auto got = probe(p, {dir(0, 20), dir(0, 27), dir(180, -20)});
  EXPECT_RGB(got[0], grey(4.25f), 1e-4f);
  EXPECT_RGB(got[1], grey(0.25f + 4 * 0.5f * std::exp(-1.0f)), 1e-3f);
  EXPECT_LT(got[2][0], 0.25f + 4 * 0.5f * std::exp(-30.0f) + 1e-4f);
  // A hidden sun draws nothing.
  p.layers[1].hidden = true;
  EXPECT_RGB(probe1(p, dir(0, 20)), grey(0.25f), 1e-6f);
}

}  // namespace
}  // namespace nimbrell::gpu
