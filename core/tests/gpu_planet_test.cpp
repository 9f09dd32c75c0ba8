// The planet kind on the GPU (the software driver in CI): its disc and what it
// hides, its four surfaces against their formulas worked out here, the night
// side with its lights and rim, the atmosphere's glow, and the rings with the
// shadows each throws on the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "gpu_fixture.h"
#include "gpu_space_reference.h"
#include "gpu/pack.h"

namespace nimbrell::gpu {
namespace {

using namespace nimbrell::gpu::test;

constexpr double kRad = kPi / 180;

float lum(Rgb c) { return (c[0] + c[1] + c[2]) / 3; }

// A planet toward +Z with a black surface and no air, rings or lights.
Planet black_planet(float size) {
  Planet p;
  p.toward = {0, 0};
  p.size = size;
  p.low = p.high = paint(0x000000);
  return p;
}

// A sun that lights the scene from `toward` and draws nothing itself.
Sun dark_sun(Dir toward) {
  Sun s;
  s.toward = toward;
  s.color = paint(0xffffff, 0);
  s.glow = {0, 0};
  s.light = 1;
  return s;
}

// The direction theta degrees from +Z, phi degrees round it.
Dir3 off_z(double theta, double phi) {
  double t = theta * kRad, f = phi * kRad;
  return {float(std::sin(t) * std::cos(f)), float(std::sin(t) * std::sin(f)), float(std::cos(t))};
}

double angle_from_z(Dir3 d) { return angle_between(normalized(d), {0, 0, 1}); }

// Where d meets a sphere of radius r at distance 1 toward `centre`: the normal
// there, if it does.
std::optional<Dir3> normal_at(Dir3 d, Dir3 centre, double r) {
  d = normalized(d);
  double b = dot3(d, centre), h2 = std::max(1 - b * b, 0.0);
  if (b <= 0 || h2 >= r * r) return std::nullopt;
  double tp = b - std::sqrt(r * r - h2);
  return Dir3{float((d[0] * tp - centre[0]) / r), float((d[1] * tp - centre[1]) / r),
              float((d[2] * tp - centre[2]) / r)};
}

// Directions over the disc of a planet toward +Z of the given angular radius.
std::vector<Dir3> over_disc(double size, int rings, int per_ring) {
  std::vector<Dir3> out;
  for (int i = 0; i < rings; ++i) {
    for (int k = 0; k < per_ring; ++k) out.push_back(off_z(size * (i + 0.5) / rings, 360.0 * (k + 0.37 * i) / per_ring));
  }
  return out;
}

// Water mirrors a planet as it mirrors the rest of the sky: where the reflected ray
// meets the disc, and nowhere else.
TEST_F(GpuShader, WaterMirrorsAPlanet) {
  Gradient night = flat(paint(0x000000));
  Planet moon = black_planet(5);
  moon.toward = {0, 10};
  moon.low = moon.high = paint(0xffffff);
  Water lake;
  lake.level = 0;
  lake.mirror = 1;
  lake.ripples = 0;
  lake.color = paint(0x000000);
  auto scene = [&](bool planet) {
    // The sun behind the eye lights the face the eye sees.
    return preset_of({layer(night), layer(dark_sun({180, -10})),
                      layer(moon, Blend::normal, 1, !planet), layer(lake)});
  };
  const std::vector<Dir3> dirs = {dir(0, -10), dir(0, -30), dir(0, 10)};
  auto with = probe(scene(true), dirs);
  auto without = probe(scene(false), dirs);
  EXPECT_GT(lum(with[2]), 0.1f);                  // the disc itself
  EXPECT_GT(lum(with[0]), lum(without[0]) + 0.05f);  // and its image in the water
  EXPECT_NEAR(lum(with[1]), lum(without[1]), 1e-6f);  // away from it, nothing
}

TEST_F(GpuShader, PlanetDiscCoversExactlyItsSize) {
  Sun everywhere;
  everywhere.toward = {0, 0};
  everywhere.size = 90;
  everywhere.softness = 0;
  everywhere.glow = {0, 0};
  everywhere.color = paint(0xffffff);
  // The sun after the planet is hidden wherever the disc is.
  Preset p = preset_of({layer(black_planet(12)), layer(everywhere, Blend::add)});
  for (double phi : {0.0, 70.0, 150.0, 230.0, 310.0}) {
    SCOPED_TRACE(testing::Message() << "phi " << phi);
    auto got = probe(p, {off_z(11.98, phi), off_z(12.02, phi), off_z(0, phi)});
    EXPECT_RGB(got[0], grey(0), 0);
    EXPECT_RGB(got[1], grey(1), 1e-6f);
    EXPECT_RGB(got[2], grey(0), 0);
  }
}

// Later space layers hide behind the disc and show round it; earlier ones are
// covered by it.
TEST_F(GpuShader, PlanetHidesLaterSpaceAndCoversEarlier) {
  constexpr std::uint32_t n = 32;
  Stars stars;
  stars.density = 50;
  stars.brightness = 20;
  Galaxy band;
  band.toward = {90, 0};  // round the great circle through +Z
  band.width = 40;
  band.color = paint(0xffffff, 2);
  struct Case {
    std::vector<kesp::Layer> alone, with_planet;
  };
  const Case cases[] = {
      {{layer(stars, Blend::add)}, {layer(black_planet(20)), layer(stars, Blend::add)}},
      {{layer(band)}, {layer(band), layer(black_planet(20))}},
  };
  for (const Case& c : cases) {
    auto alone = face(preset_of(c.alone), 4, n), with = face(preset_of(c.with_planet), 4, n);
    double hidden = 0;
    for (std::uint32_t y = 0; y < n; ++y) {
      for (std::uint32_t x = 0; x < n; ++x) {
        double theta = angle_from_z(face_point(4, (x + 0.5) / n * 2 - 1, (y + 0.5) / n * 2 - 1)) / kRad;
        if (theta < 19.5) {
          hidden += lum(pixel(alone, n, x, y));
          SCOPED_TRACE(testing::Message() << x << ", " << y);
          EXPECT_RGB(pixel(with, n, x, y), grey(0), 0);
        } else if (theta > 20.5) {
          SCOPED_TRACE(testing::Message() << x << ", " << y);
          EXPECT_RGB(pixel(with, n, x, y), pixel(alone, n, x, y), 0);
        }
      }
    }
    EXPECT_GT(hidden, 1);  // there was something on the disc to hide
  }
}

// The atmosphere's glow past the edge, and nothing at all toward the far side of
// the eye (b <= 0), where the sphere's antipode would otherwise draw a disc.
TEST_F(GpuShader, PlanetGlowReachesPastTheEdgeAndNeverBehindTheEye) {
  Planet planet = black_planet(80);
  planet.atmosphere = 1;
  planet.atmosphere_colour = paint(0xffffff);
  Paint grey_paint = paint(0x808080);
  Preset p = preset_of({layer(flat(grey_paint)), layer(planet)});
  Rgb behind = rgb(lin(grey_paint));
  const Dir3 sun = xyz(scene(p).sun_dir), centre{0, 0, 1};
  const double r = std::sin(80 * kRad);
  for (double phi : {0.0, 100.0, 220.0}) {
    SCOPED_TRACE(testing::Message() << "phi " << phi);
    auto got = probe(p, {off_z(85, phi), off_z(89.5, phi), off_z(90.5, phi), off_z(135, phi), off_z(180, phi)});
    for (int k = 0; k < 2; ++k) {
      Dir3 d = off_z(k == 0 ? 85 : 89.5, phi);
      double b = dot3(d, centre), x = (std::sqrt(1 - b * b) - r) / r;
      Dir3 nc = normalized(add(scale(d, float(b)), scale(centre, -1)));
      double lit = smoothstep(-0.35, 0.3, dot3(nc, sun)) + std::pow(std::max(0.0f, dot3(d, sun)), 4);
      EXPECT_RGB(got[k], grey(float(behind[0] + std::pow(1 - x, 3) * lit)), 1e-4f);
    }
    for (int k = 2; k < 5; ++k) EXPECT_RGB(got[k], behind, 0);
  }
}

// A planet toward +Z, 10 degrees across, its pole tilted back so that the eye
// looks down on its rings' plane; the rings 1.5 to 3 radii, solid and white.
Planet ringed(float inner, float outer) {
  Planet p;
  p.toward = {0, 0};
  p.size = 10;
  p.axis = {0, 60};
  p.low = p.high = paint(0xffffff);
  p.rings_inner = inner;
  p.rings_outer = outer;
  p.rings_opacity = 1;
  p.ring = paint(0xffffff);
  return p;
}

const double kRingR = std::sin(10 * kRad);
// The ring plane's point rr planet radii from the middle along +X, seen from the eye.
Dir3 ring_point(double rr) { return normalized({float(rr * kRingR), 0, 1}); }
// A sun whose light reaches the disc's middle through the ring plane 2.2 radii out.
const Dir toward_through_ring{180, float(std::asin(1.1 / std::sqrt(1.1 * 1.1 + 0.905 * 0.905)) / kRad)};

// How solid the rings of a packed planet record are rr radii out, and the same
// without the gap.
struct Density {
  double with_gap, without_gap;
};
Density ring_density(const gpu::Layer& l, double rr) {
  float a = l.stops[PLANET_SHAPE].z, b = l.stops[PLANET_SHAPE].w;
  if (rr < a || rr > b) return {0, 0};
  float x = float((rr - a) / (b - a)), seed = l.stops[PLANET_SEED].x;
  double bands = 0.65 + 0.2 * std::sin(x * 31 + gnoise({x * 9, 0.5f, seed}) * 6) + 0.15 * gnoise({x * 140, 3.5f, seed});
  double fine = 0.8 + 0.2 * gnoise({x * 180, 2.5f, seed});
  double gap = 1 - 0.95 * std::exp(-std::pow((x - 0.63) / 0.025, 2));
  double edge = smoothstep(0, 0.04, x) * (1 - smoothstep(0.96, 1, x));
  double full = std::clamp(l.stops[PLANET_RING].w * bands * fine * edge, 0.0, 1.0);
  return {std::clamp(l.stops[PLANET_RING].w * bands * fine * gap * edge, 0.0, 1.0), full};
}

TEST_F(GpuShader, RingsWithEqualRadiiAreOff) {
  std::vector<Dir3> dirs = {{0, 0, 1}, off_z(6, 40), off_z(9, 200)};
  for (double rr : {1.6, 2.0, 2.2, 2.8}) {
    dirs.push_back(ring_point(rr));
    dirs.push_back(ring_point(-rr));
  }
  auto with = [&](Planet planet) { return probe(preset_of({layer(dark_sun(toward_through_ring)), layer(planet)}), dirs); };
  auto none = with(ringed(0, 0)), equal = with(ringed(2, 2)), real = with(ringed(1.5f, 3));
  for (std::size_t k = 0; k < dirs.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "direction " << k);
    EXPECT_RGB(equal[k], none[k], 0);
  }
  EXPECT_LT(real[0][0], none[0][0] * 0.95f);  // real rings shade the disc's middle
  EXPECT_GT(real[5][0], 0.01f);              // and show in their plane
}

TEST_F(GpuShader, RingsShadeThePlanetAndThePlanetShadesThem) {
  // The planet's shadow: a ring point whose way to the sun passes through the
  // planet is lit at 6%; the sun on the other side, at the same angle to the
  // rings, lights it fully.
  auto on_rings = [&](Dir sun, std::vector<Dir3> dirs) {
    return probe(preset_of({layer(dark_sun(sun)), layer(ringed(1.5f, 3))}), dirs);
  };
  std::vector<Dir3> points = {ring_point(1.7), ring_point(2.2), ring_point(2.7)};
  auto shadowed = on_rings({-90, 0}, points), lit = on_rings({90, 0}, points);
  for (std::size_t k = 0; k < points.size(); ++k) {
    EXPECT_GT(lit[k][0], 0.01f);
    EXPECT_NEAR(shadowed[k][0], lit[k][0] * 0.06f, lit[k][0] * 1e-4f);
  }

  // The rings' shadow on the disc's middle, where the way to the sun crosses them
  // 2.2 radii out: its light is cut by 85% of their density there.
  Preset with = preset_of({layer(dark_sun(toward_through_ring)), layer(ringed(1.5f, 3))});
  Preset without = preset_of({layer(dark_sun(toward_through_ring)), layer(ringed(0, 0))});
  gpu::Layer l = pack(with).layers[1];
  const Dir3 sun = xyz(scene(with).sun_dir), pole = xyz(l.stops[PLANET_POLE]), centre = xyz(l.axis);
  const float r = l.stops[PLANET_SHAPE].x;
  Dir3 pos{0, 0, 1 - r};
  Dir3 cross = add(add(pos, scale(sun, dot3(add(centre, scale(pos, -1)), pole) / dot3(sun, pole))), scale(centre, -1));
  double rr = std::sqrt(dot3(cross, cross)) / r;
  EXPECT_NEAR(rr, 2.2, 1e-3);
  double dens = ring_density(l, rr).with_gap;
  ASSERT_GT(dens, 0.2);
  float a = probe1(with, {0, 0, 1})[0], b = probe1(without, {0, 0, 1})[0];
  EXPECT_GT(b, 0.05f);
  EXPECT_NEAR(a / b, 1 - 0.85 * dens, 2e-3);
}

// Across the rings, lit from the side: their light against the density worked
// out here, with the gap 63% of the way out and the soft edges.
TEST_F(GpuShader, RingsHaveTheirGapAndSoftEdges) {
  Preset p = preset_of({layer(dark_sun({90, 0})), layer(ringed(1.5f, 3))});
  gpu::Layer l = pack(p).layers[1];
  const Rgb sun = rgb(scene(p).sun_light);
  const double xs[] = {-0.02, 0.01, 0.03, 0.3, 0.55, 0.61, 0.63, 0.65, 0.8, 0.97, 0.99, 1.02};
  std::vector<Dir3> dirs;
  for (double x : xs) dirs.push_back(ring_point(1.5 + 1.5 * x));
  auto got = probe(p, dirs);
  for (std::size_t k = 0; k < dirs.size(); ++k) {
    double rr = 1.5 + 1.5 * xs[k];
    double tone = 0.85 + 0.3 * gnoise({float(rr * 40), 1.5f, l.stops[PLANET_SEED].y});
    Density dens = ring_density(l, rr);
    double want = sun[0] * tone * 0.3 * dens.with_gap;  // |pole . sun| = 0
    SCOPED_TRACE(testing::Message() << "x " << xs[k]);
    EXPECT_NEAR(got[k][0], want, want * 2e-3 + 1e-6);
    if (xs[k] == 0.63) {
      EXPECT_NEAR(got[k][0] / (sun[0] * tone * 0.3 * dens.without_gap), 0.05, 2e-3);
    }
  }
  EXPECT_EQ(got.front()[0], 0);
  EXPECT_EQ(got.back()[0], 0);
}

// Lit from +X, the left half of a planet toward +Z is its night side: black but
// for what it gives off itself and the atmosphere's rim, which fades out there.
TEST_F(GpuShader, NightSideIsBlackButForItsGlowAndRim) {
  const Dir3 sun{1, 0, 0}, centre{0, 0, 1};
  const double r = std::sin(30 * kRad);
  std::vector<Dir3> dirs = over_disc(29.5, 12, 24);
  auto ndl_of = [&](Dir3 d) { return double(dot3(*normal_at(d, centre, r), sun)); };

  Planet rock;
  rock.toward = {0, 0};
  rock.size = 30;
  auto lit_by = [&](const Planet& planet) { return probe(preset_of({layer(dark_sun({90, 0})), layer(planet)}), dirs); };
  auto bare = lit_by(rock);
  int day = 0;
  for (std::size_t k = 0; k < dirs.size(); ++k) {
    double ndl = ndl_of(dirs[k]);
    SCOPED_TRACE(testing::Message() << "ndl " << ndl);
    if (ndl < -0.06) EXPECT_RGB(bare[k], grey(0), 0);
    if (ndl > 0.1 && lum(bare[k]) > 0.01f) ++day;
  }
  EXPECT_GT(day, 50);

  // The rim: full strength from thickness 0.1, gone by ndl = -0.3.
  Planet airy = rock;
  airy.atmosphere = 0.5f;
  airy.atmosphere_colour = paint(0xffffff);
  auto rim = lit_by(airy);
  int rimmed = 0;
  for (std::size_t k = 0; k < dirs.size(); ++k) {
    double ndl = ndl_of(dirs[k]);
    if (ndl >= -0.06) continue;
    Dir3 n = *normal_at(dirs[k], centre, r), d = normalized(dirs[k]);
    double want = std::pow(1 - std::clamp(-double(dot3(n, d)), 0.0, 1.0), 3) * smoothstep(-0.3, 0.4, ndl);
    SCOPED_TRACE(testing::Message() << "ndl " << ndl);
    EXPECT_RGB(rim[k], grey(float(want)), 1e-4f);
    if (want > 1e-3) ++rimmed;
  }
  EXPECT_GT(rimmed, 10);

  // Lava's cracks glow on the night side by themselves.
  Planet lava = rock;
  lava.surface = Surface::lava;
  lava.low = paint(0x000000);
  lava.high = paint(0xffffff, 2);
  auto cracks = lit_by(lava);
  int glowing = 0, night = 0;
  for (std::size_t k = 0; k < dirs.size(); ++k) {
    if (ndl_of(dirs[k]) >= -0.06) continue;
    ++night;
    if (lum(cracks[k]) > 0.01f) ++glowing;
  }
  EXPECT_GT(glowing, 0);
  EXPECT_LT(glowing, night);
}

// Night lights show only where ndl < 0.05 and fully from -0.15: a planet with
// lights against the same without, lit from +X (across the terminator) and from
// behind (all night).
TEST_F(GpuShader, NightLightsOnlyPastTheTerminator) {
  const Dir3 centre{0, 0, 1};
  const double r = std::sin(30 * kRad);
  std::vector<Dir3> dirs = over_disc(29.5, 40, 60);
  Planet rock;
  rock.toward = {0, 0};
  rock.size = 30;
  rock.seed = 2;
  Planet towns = rock;
  towns.night = paint(0xffffff);
  auto lights = [&](Dir sun) {
    auto on = probe(preset_of({layer(dark_sun(sun)), layer(towns)}), dirs);
    auto off = probe(preset_of({layer(dark_sun(sun)), layer(rock)}), dirs);
    std::vector<double> out;
    for (std::size_t k = 0; k < dirs.size(); ++k) out.push_back(on[k][0] - off[k][0]);
    return out;
  };
  auto across = lights({90, 0}), full = lights({0, 0});
  int lit = 0, faded = 0;
  for (std::size_t k = 0; k < dirs.size(); ++k) {
    double ndl = dot3(*normal_at(dirs[k], centre, r), {1, 0, 0});
    double fade = 1 - smoothstep(-0.15, 0.05, ndl);
    EXPECT_NEAR(across[k], full[k] * fade, full[k] * 1e-3 + 1e-6) << "ndl " << ndl;
    if (full[k] > 1e-3) ++lit;
    if (full[k] > 1e-3 && fade > 0.1 && fade < 0.9) ++faded;
  }
  EXPECT_GT(lit, 50);
  EXPECT_GT(faded, 2);
}

// Two unit vectors across the unit direction f, as the planet's frame uses them.
std::pair<Dir3, Dir3> across(Dir3 f) {
  Dir3 reference = std::abs(f[1]) > 0.99f ? Dir3{1, 0, 0} : Dir3{0, 1, 0};
  Dir3 right = normalized(cross3(reference, f));
  return {right, cross3(f, right)};
}

// A planet's surface at the normal ln of its own frame: (base, glow), worked out
// from its packed record, without night lights.
std::pair<Rgb, Rgb> surface_of(const gpu::Layer& l, F3 ln) {
  F3 off = xyz(l.stops[PLANET_SEED]);
  F3 s = add(ln, off);
  auto detail = std::uint32_t(l.stops[PLANET_SHAPE].y);
  Rgb low = rgb(l.stops[PLANET_LOW]), high = rgb(l.stops[PLANET_HIGH]);
  Rgb base{}, glow{};
  switch (int(l.stops[PLANET_POLE].w)) {
    case 1: {
      float t = fbm3({s[0] * 3, s[1] * 1.5f, s[2] * 3}, detail);
      double band = 0.5 + 0.5 * std::sin((ln[1] + t * 0.12) * 26 + fbm3(add({ln[1] * 6, 0, s[0] * 0.1f}, off), 2) * 4);
      base = oklab_mix(low, high, band);
      break;
    }
    case 2: {
      double h = fbm3(scale(s, 3), detail) * 1.7 + 0.5;
      base = oklab_mix(low, high, smoothstep(0.25, 0.75, h));
      double crack = 1 - smoothstep(0, 0.03, std::abs(fbm3(add(scale(s, 5), {3.3f, 3.3f, 3.3f}), 4)));
      base = mixed(base, {low[0] * 0.6f, low[1] * 0.6f, low[2] * 0.6f}, crack * 0.7);
      break;
    }
    case 3: {
      double h = fbm3(scale(s, 3), detail) * 1.7 + 0.5;
      for (int k = 0; k < 3; ++k) base[k] = float(low[k] * (0.6 + 0.6 * h));
      double crack = std::pow(std::clamp(1 - std::abs(fbm3(add(scale(s, 4), {1.9f, 1.9f, 1.9f}), detail)) * 14.0, 0.0, 1.0), 3);
      for (int k = 0; k < 3; ++k) glow[k] = float(high[k] * crack);
      break;
    }
    default: {
      double h = fbm3(scale(s, 2.5f), detail) * 1.7 + 0.5;
      Rgb mid = oklab_mix(low, high, smoothstep(0.47, 0.53, h));
      double grain = 0.85 + 0.3 * (fbm3(scale(s, 14), 3) + 0.5);
      for (int k = 0; k < 3; ++k) base[k] = float(mid[k] * grain);
    }
  }
  float cover = l.stops[PLANET_NIGHT].w;
  if (cover > 0) {
    double cl = smoothstep(1 - cover, 1.25 - cover, fbm3(add(scale(s, 4), {7.7f, 7.7f, 7.7f}), 6) * 1.7 + 0.5);
    base = mixed(base, grey(0.85f), cl);
  }
  return {base, glow};
}

TEST_F(GpuShader, PlanetSurfacesFollowTheirFormulas) {
  struct Case {
    Surface surface;
    float clouds;
  };
  const Case cases[] = {{Surface::rock, 0}, {Surface::rock, 0.5f}, {Surface::gas, 0}, {Surface::ice, 0},
                        {Surface::lava, 0}};
  const Dir sun_at{60, 20};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "surface " << int(c.surface) << " clouds " << c.clouds);
    Planet planet;
    planet.toward = {0, 0};
    planet.size = 30;
    planet.axis = {20, 60};
    planet.surface = c.surface;
    planet.clouds = c.clouds;
    planet.seed = 6;
    planet.low = paint(0x304a70);
    planet.high = paint(0xe0c890);
    Preset p = preset_of({layer(dark_sun(sun_at)), layer(planet)});
    gpu::Layer l = pack(p).layers[1];
    const Dir3 sun = xyz(scene(p).sun_dir), pole = xyz(l.stops[PLANET_POLE]), centre = xyz(l.axis);
    const Rgb light = rgb(scene(p).sun_light);
    auto [f0, f1] = across(pole);
    std::vector<Dir3> dirs = over_disc(29, 6, 10);
    auto got = probe(p, dirs);
    for (std::size_t k = 0; k < dirs.size(); ++k) {
      Dir3 n = *normal_at(dirs[k], centre, l.stops[PLANET_SHAPE].x);
      auto [base, glow] = surface_of(l, {dot3(n, f0), dot3(n, pole), dot3(n, f1)});
      double diff = smoothstep(-0.06, 1, dot3(n, sun));
      Rgb want;
      for (int ch = 0; ch < 3; ++ch) want[ch] = float(base[ch] * light[ch] * diff + glow[ch]);
      SCOPED_TRACE(testing::Message() << "direction " << k);
      EXPECT_RGB(got[k], want, 3e-3f);
    }
  }
}

}  // namespace
}  // namespace nimbrell::gpu
