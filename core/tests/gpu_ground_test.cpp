// The ground kinds on the GPU: the eye's height, the land's colour and light on a
// land level enough that its formula is exact, what hides behind it, the water's
// mirror and the lava's crust, probed from the eye.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gpu_land_fixture.h"

namespace nimbrell::gpu {
namespace {

using namespace nimbrell::gpu::test;

Rgb times(Rgb c, double k) { return {float(c[0] * k), float(c[1] * k), float(c[2] * k)}; }
Rgb plus(Rgb a, Rgb b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Rgb mixed(Rgb a, Rgb b, double f) { return plus(times(a, 1 - f), times(b, f)); }

const Paint kSky = paint(0x808080);
const Paint kLow = paint(0x40a040);
const std::vector<Dir3> kDown = {{0, -1, 0}, {0.3f, -0.8f, 0.2f}, {-0.5f, -0.5f, -0.7f}};

TEST_F(GpuShader, EyeStandsAboveTheGroundAndTheLiquid) {
  // The eye read back from the sky: a haze of 1 per kilometre thinning every
  // 1000 m hides 1 - exp(-exp(-eye / 1000)) straight up.
  auto eye_seen = [](Preset p) {
    p.layers.insert(p.layers.begin(), layer(flat(paint(0x000000))));
    p.layers.push_back(layer(white_haze(1, 1000)));
    double amount = probe1(p, {0, 1, 0})[0];
    return -1000 * std::log(-std::log(1 - amount));
  };
  Water lake;
  lake.level = 200;
  Water pond;
  pond.level = 120;
  Lava deep;
  deep.level = -500;
  struct Case {
    const char* what;
    std::vector<kesp::Layer> layers;
    double eye;
  };
  const Case cases[] = {
      {"no ground at all: 30 m above 0", {}, 30},
      {"the basin at depth 1 brings the land under the eye to 0", {layer(eye_stand(0))}, 0},
      {"and the eye stands its height above that", {layer(eye_stand(40))}, 40},
      {"above a liquid higher than the land", {layer(eye_stand(10)), layer(lake)}, 210},
      {"above a liquid without land", {layer(pond)}, 150},
      {"above the land over a liquid below it", {layer(eye_stand(25)), layer(deep)}, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(eye_seen(preset_of(c.layers)), c.eye, 0.05);
  }
}

// Level land under a one-colour sky: its colour times the sky's light on it times
// the ambient, plus the sun's light times the sun's height (nothing shadows it).
Rgb level_land_lit(Rgb c, double sun_y = 0.57357645) {
  return times(c, rgb(lin(kSky))[0] * 0.5 + sun_y);
}

TEST_F(GpuShader, LevelLandIsLitBySkySunAndLava) {
  Rgb low = rgb(lin(kLow));
  Terrain plain = flat_land(kLow);
  Terrain snowless = plain, snowy = plain, bare = plain;
  snowless.snow = snowy.snow = paint(0xff0000);
  snowy.snowline = 0;
  bare.cliffs = 0;
  bare.cliff = paint(0x203060);
  Lava below;  // under the land: it lights it and stays hidden
  below.level = -5;
  below.color = paint(0xff8000);
  below.glow = {2, 10000};
  Sun under;
  under.toward = {0, -30};
  under.color = paint(0xffffff, 50);

  auto sky = layer(flat(kSky));
  // The lava's light, 5.5 m on average above its level, falls by e every 10 km.
  Rgb lava_light = times(rgb(lin(below.color)), 2 * std::exp(-5.5 / 10000));
  Rgb with_lava = plus(level_land_lit(low), {low[0] * lava_light[0], low[1] * lava_light[1],
                                            low[2] * lava_light[2]});
  struct Case {
    const char* what;
    std::vector<kesp::Layer> layers;
    Rgb want;
    float tol;  // relative
  };
  const Case cases[] = {
      {"snowline 1 holds no snow", {sky, layer(snowless)}, level_land_lit(low), 2e-3f},
      {"cliffs 0: level land half bare rock", {sky, layer(bare)},
       level_land_lit(oklab_mix(low, rgb(lin(bare.cliff)), 0.5)), 2e-2f},
      {"lava below lights the land from under it", {sky, layer(plain), layer(below)}, with_lava,
       2e-3f},
      {"a sun behind the land lights nothing and is hidden", {sky, layer(plain), layer(under)},
       level_land_lit(low, 0), 2e-3f},
      {"and hidden as well when drawn first", {sky, layer(under, Blend::add), layer(plain)},
       level_land_lit(low, 0), 2e-3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Rgb& got : probe(preset_of(c.layers), kDown)) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.want[k], c.tol * (0.05 + c.want[k])) << k;
    }
  }

  // Snow from the snowline 0 up: at least half of the way to the snow's colour.
  for (const Rgb& got : probe(preset_of({sky, layer(snowy)}), kDown)) {
    Rgb lit = level_land_lit({1, 1, 1});
    double s = (got[0] / lit[0] - low[0]) / (1 - low[0]);
    EXPECT_GE(s, 0.5 - 1e-3);
    EXPECT_LE(s, 1 + 1e-3);
  }
}

TEST_F(GpuShader, HazeHazesOnlyWhatLiesBelowIt) {
  auto sky = layer(flat(kSky));
  auto land = layer(flat_land(kLow));
  auto mist = layer(white_haze(20, 1000));
  auto bare = probe(preset_of({sky, land}), kDown);
  auto under = probe(preset_of({sky, mist, land}), kDown);
  auto over = probe(preset_of({sky, land, mist}), kDown);
  for (std::size_t k = 0; k < bare.size(); ++k) {
    EXPECT_RGB(under[k], bare[k], 0);
    // Over the land the haze reaches as far as the land: 30 m down from an eye
    // 30 to 31 m up, straight down.
    if (k == 0) {
      double od = 0.02 * std::exp(-30.5 / 1000) * 1000 * (std::exp(30.0 / 1000) - 1);
      EXPECT_RGB(over[k], mixed(bare[k], grey(1), 1 - std::exp(-od)), 5e-4f);
    }
  }
}

// A sky from black below to white above, and water without ripples over no land:
// the mirror shows the sky alone, mirror of it looking straight down and more
// toward the horizon.
TEST_F(GpuShader, WaterMirrorsTheSkyMoreAtAGlance) {
  Gradient sky;
  sky.toward = {0, 90};
  sky.stops = {{0, paint(0x000000)}, {1, paint(0xffffff)}};
  Terrain hidden = flat_land(kLow);
  struct Case {
    float mirror, pitch;
    bool hidden_land;  // a hidden terrain shapes nothing: still no land to mirror
  };
  const Case cases[] = {{0, -90, false}, {0, -30, false}, {0, -2, false},
                        {0.6f, -45, false}, {0.3f, -10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mirror " << c.mirror << " pitch " << c.pitch);
    Water w;
    w.level = 0;
    w.color = paint(0x1d4a5c);
    w.mirror = c.mirror;
    w.ripples = 0;
    std::vector<kesp::Layer> ls = {layer(sky)};
    if (c.hidden_land) ls.push_back(layer(hidden, Blend::normal, 1, true));
    ls.push_back(layer(w));
    double s = std::sin(-c.pitch * kPi / 180);
    double f = c.mirror + (1 - c.mirror) * std::pow(1 - s, 5);
    Rgb mirrored = oklab_mix(grey(0), grey(1), 0.5 + 0.5 * s);
    EXPECT_RGB(probe1(preset_of(ls), dir(70, c.pitch)), mixed(rgb(lin(w.color)), mirrored, f),
               2e-4f);
  }
}

// Land and liquid: whichever is nearer shows, whatever their order.
TEST_F(GpuShader, TheNearerOfLandAndLiquidShows) {
  Water high, low;
  high.level = 5;
  low.level = -5;
  for (Water* w : {&high, &low}) w->mirror = 0, w->ripples = 0;
  auto sky = layer(flat(kSky));
  auto land = layer(flat_land(kLow));
  Rgb water = rgb(lin(high.color));
  Rgb ground = probe1(preset_of({sky, land}), {0, -1, 0});
  EXPECT_RGB(probe1(preset_of({sky, layer(high), land}), {0, -1, 0}), water, 1e-6f);
  EXPECT_RGB(probe1(preset_of({sky, land, layer(high)}), {0, -1, 0}), water, 1e-6f);
  EXPECT_RGB(probe1(preset_of({sky, layer(low), land}), {0, -1, 0}), ground, 1e-6f);
  EXPECT_RGB(probe1(preset_of({sky, land, layer(low)}), {0, -1, 0}), ground, 1e-6f);
  // Above the horizon neither draws.
  EXPECT_RGB(probe1(preset_of({sky, land, layer(high)}), dir(0, 5)), rgb(lin(kSky)), 0);
}

// Lava of plates 1 m across seen from 30 m: far off, past 120 plates, the cracks
// blend to their mean glow; close by the glow runs from crust to molten rock.
TEST_F(GpuShader, LavaCrustGlowsInItsCracks) {
  Lava l;
  l.level = 0;
  l.scale = 1;
  Rgb molten = rgb(lin(l.color)), crust = rgb(lin(l.crust));
  Rgb cold = plus(times(crust, 0.57357645 * 0.5 + 0.2), times(molten, 0.04));
  Preset p = preset_of({layer(flat(kSky)), layer(l)});
  EXPECT_RGB(probe1(p, dir(15, -10)), mixed(cold, molten, 0.3), 1e-4f);

  l.scale = 8;
  p = preset_of({layer(flat(kSky)), layer(l)});
  std::vector<Dir3> near;
  for (int k = 0; k < 64; ++k) near.push_back(dir(k * 37, -45 - (k % 4) * 15));
  double least = 1, most = 0;
  for (const Rgb& c : probe(p, near)) {
    double heat = (c[0] - cold[0]) / (molten[0] - cold[0]);
    EXPECT_GE(heat, -1e-4);
    EXPECT_LE(heat, 1 + 1e-4);
    EXPECT_NEAR(c[2], cold[2] + heat * (molten[2] - cold[2]), 1e-3);  // on the one line
    least = std::min(least, heat);
    most = std::max(most, heat);
  }
  EXPECT_LT(least, 0.1);  // crust
  EXPECT_GT(most, 0.85);   // and glowing cracks or pools
}

}  // namespace
}  // namespace nimbrell::gpu
