// The deep-space kinds on the GPU (the software driver in CI): stars where the
// hash puts them, keeping their place and their light at every picture size;
// nebulae and galaxies against their formulas worked out here; and the space
// built-ins without seams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "gpu_fixture.h"
#include "gpu_space_reference.h"
#include "gpu/pack.h"
#include "presets/presets.h"

namespace nimbrell::gpu {
namespace {

using namespace nimbrell::gpu::test;

constexpr double kRad = kPi / 180;

Stars white_stars(float density, float size, float brightness, float spikes) {
  Stars s;
  s.density = density;
  s.size = size;
  s.brightness = brightness;
  s.spikes = spikes;
  s.warm = s.cool = paint(0xffffff);
  return s;
}

float lum(Rgb c) { return (c[0] + c[1] + c[2]) / 3; }

// Whether no other star of at least `least` times this one's flux lies within
// `apart` radians of it: faint stars nearby add too little light to matter.
bool alone(const Star& s, const std::vector<Star>& all, double apart, float least) {
  for (const Star& o : all) {
    if (&o != &s && o.flux >= s.flux * least && angle_between(s.dir, o.dir) < apart) return false;
  }
  return true;
}

// Every star sits where the hash of its cell puts it, as bright at its middle as
// its flux says: the 27 cells' hashes and the seed's wrapping salt are right.
TEST_F(GpuShader, StarsLieWhereTheirCellsHashPutsThem) {
  for (std::uint32_t seed : {0u, 77u}) {
    SCOPED_TRACE(testing::Message() << "layer seed " << seed);
    Stars s = white_stars(0.2f, 0.05f, 10, 0);
    s.seed = seed;
    Preset p = preset_of({layer(s, Blend::add)});
    std::vector<Star> all = stars_of(pack(p).layers[0]);
    std::erase_if(all, [](const Star& star) { return star.flux < 1e-3f; });
    ASSERT_GT(all.size(), 60u);  // about 1000 x density round the sphere
    ASSERT_LT(all.size(), 200u);
    std::vector<Dir3> dirs;
    for (const Star& star : all) dirs.push_back(star.dir);
    auto got = probe(p, dirs);
    for (std::size_t k = 0; k < all.size(); ++k) {
      EXPECT_NEAR(lum(got[k]), 10 * all[k].flux, 0.01f * 10 * all[k].flux + 1e-6f) << "star " << k;
    }
  }
}

// A changed layer seed or preset seed moves every star: where one layer had a
// star, the other has none.
TEST_F(GpuShader, AChangedSeedMovesEveryStar) {
  Stars s = white_stars(0.2f, 0.05f, 10, 0);
  Preset base = preset_of({layer(s, Blend::add)});
  Preset layer_seed = base;
  std::get<Stars>(layer_seed.layers[0].body.value).seed = 1;
  Preset preset_seed = base;
  preset_seed.seed = 2;
  for (const Preset* other : {&layer_seed, &preset_seed}) {
    std::vector<Dir3> dirs;
    std::vector<float> flux;
    for (const Star& star : stars_of(pack(base).layers[0])) {
      if (star.flux < 1e-3f) continue;
      dirs.push_back(star.dir);
      flux.push_back(star.flux);
    }
    ASSERT_GT(dirs.size(), 50u);
    auto here = probe(base, dirs), there = probe(*other, dirs);
    for (std::size_t k = 0; k < dirs.size(); ++k) {
      EXPECT_GT(lum(here[k]), 9 * flux[k]);
      EXPECT_LT(lum(there[k]), 0.01f * lum(here[k])) << "star " << k << " stayed";
    }
  }
}

// The light round one star in a face of the given size (4 x 4 samples a pixel),
// measured in solid angle: the total, its centroid, its peak and its spread.
struct Blob {
  double total = 0, peak = 0, spread = 0;
  Dir3 centroid{};
};
Blob measure(const std::vector<float>& img, std::uint32_t n, int f, Dir3 at, double window) {
  Blob b;
  double cx = 0, cy = 0, cz = 0;
  std::vector<std::pair<Dir3, double>> seen;
  for (std::uint32_t y = 0; y < n; ++y) {
    for (std::uint32_t x = 0; x < n; ++x) {
      double s = (x + 0.5) / n * 2 - 1, t = (y + 0.5) / n * 2 - 1;
      Dir3 d = normalized(face_point(f, s, t));
      if (angle_between(d, at) > window) continue;
      double area = (2.0 / n) * (2.0 / n) / std::pow(1 + s * s + t * t, 1.5);
      double v = lum(pixel(img, n, x, y));
      b.total += v * area;
      b.peak = std::max(b.peak, v);
      cx += v * area * d[0], cy += v * area * d[1], cz += v * area * d[2];
      seen.push_back({d, v * area});
    }
  }
  b.centroid = normalized({float(cx), float(cy), float(cz)});
  for (auto& [d, w] : seen) b.spread += w * std::pow(angle_between(d, b.centroid), 2);
  b.spread = std::sqrt(b.spread / b.total);
  return b;
}

// Round a star of the given layer size (degrees), as far as its light reaches
// in a face of 32 pixels: four times the larger of its radius and half a pixel.
double window_of(float size, const Star& star) {
  return 4 * std::max(size * kRad * std::sqrt(star.flux), 1.0 / 32);
}

// The same layer in faces of 64 and 32 pixels: each star's light stays where the
// star is and keeps its total; a star narrower than half a pixel spreads to it,
// so at the smaller size it is dimmer and wider, never missing.
TEST_F(GpuShader, StarsKeepTheirPlaceAndLightAtEveryPictureSize) {
  int narrow = 0, wide = 0;
  for (float size : {0.5f, 3.0f}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    Stars s = white_stars(0.2f, size, 100, 0);
    Preset p = preset_of({layer(s, Blend::add)});
    std::vector<Star> all = stars_of(pack(p).layers[0]);
    // Lone stars well inside a face, each with the face it lies on.
    std::vector<std::pair<Star, int>> picked;
    for (const Star& star : all) {
      if (star.flux < 0.02f || !alone(star, all, window_of(size, star) + 0.15, 0.1f)) continue;
      for (int f = 0; f < 6; ++f) {
        Dir3 middle = normalized(face_point(f, 0, 0));
        if (angle_between(middle, star.dir) < 0.45) picked.push_back({star, f});
      }
    }
    ASSERT_GE(picked.size(), 2u);
    std::vector<std::vector<float>> big, small;
    for (int f = 0; f < 6; ++f) {
      big.push_back(face(p, f, 64, 4));
      small.push_back(face(p, f, 32, 4));
    }
    for (auto& [star, f] : picked) {
      double radius = size * kRad * std::sqrt(star.flux);
      double light = kPi * 100 * star.flux * radius * radius;  // peak x pi sigma^2, kept
      double window = window_of(size, star);
      Blob at64 = measure(big[f], 64, f, star.dir, window), at32 = measure(small[f], 32, f, star.dir, window);
      EXPECT_NEAR(at64.total, light, light * 0.04);
      EXPECT_NEAR(at32.total, light, light * 0.04);
      EXPECT_LT(angle_between(at64.centroid, star.dir), 0.004);  // a tenth of the larger pixel
      EXPECT_LT(angle_between(at32.centroid, star.dir), 0.004);
      if (radius < 1.0 / 64) {  // narrower than half a pixel at both sizes
        ++narrow;
        EXPECT_LT(at32.peak, at64.peak * 0.5);
        EXPECT_GT(at32.spread, at64.spread * 1.5);
      } else if (radius > 1.3 / 32) {  // wider than half a pixel at both
        ++wide;
        EXPECT_NEAR(at32.spread, at64.spread, at64.spread * 0.1);
      }
    }
  }
  EXPECT_GT(narrow, 0);
  EXPECT_GT(wide, 0);
}

// Spikes: two thin lines across the brightest 2% when spikes is 1, none at 0.
TEST_F(GpuShader, SpikesCrossOnlyTheBrightestStars) {
  Stars s = white_stars(0.5f, 0.5f, 10, 1);
  Preset spiky = preset_of({layer(s, Blend::add)});
  s.spikes = 0;
  Preset plain = preset_of({layer(s, Blend::add)});
  gpu::Layer l = pack(spiky).layers[0];
  const float cell = 1 / l.stops[STARS_SHAPE].x;
  std::vector<Star> all = stars_of(l);
  // A star with spikes and a bright one without, each with no star close enough
  // to light the probes and no other spikes in reach.
  const Star* top = nullptr;
  const Star* dim = nullptr;
  for (const Star& star : all) {
    bool clear = alone(star, all, 0.07, 0);
    for (const Star& o : all) {
      if (&o != &star && o.u > 0.98f && angle_between(o.dir, star.dir) < 0.5) clear = false;
    }
    if (!clear) continue;
    if (star.u > 0.98f && (!top || star.u > top->u)) top = &star;
    if (star.u > 0.8f && star.u < 0.97f && !dim) dim = &star;
  }
  auto frame = [](Dir3 f) {
    Dir3 reference = std::abs(f[1]) > 0.99f ? Dir3{1, 0, 0} : Dir3{0, 1, 0};
    Dir3 right = normalized(cross3(reference, f));
    return std::pair{right, cross3(f, right)};
  };
  for (const Star* star : {top, dim}) {
    auto [right, up] = frame(star->dir);
    const float a = 0.03f;  // several star radii out
    std::vector<Dir3> dirs = {normalized(add(star->dir, scale(right, a))),
                              normalized(add(star->dir, scale(up, -a))),
                              normalized(add(star->dir, scale(add(right, up), a / std::sqrt(2.0f))))};
    auto with = probe(spiky, dirs), without = probe(plain, dirs);
    float radius = 0.5f * float(kRad) * std::sqrt(star->flux);
    float reach = std::min(radius * 10, cell * 0.6f);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(testing::Message() << "u " << star->u << " offset " << k);
      EXPECT_LT(lum(without[k]), 1e-3f);
      Dir3 o = add(dirs[k], scale(star->dir, -1));
      float along = std::max(std::abs(dot3(o, right)), std::abs(dot3(o, up)));
      float want = (star == top && k < 2) ? 10 * star->flux * 0.25f * std::exp(-along / reach) : 0;
      EXPECT_NEAR(lum(with[k]), want, want * 0.01f + 1e-3f);
    }
  }
}

// Directions spread evenly round the sphere.
std::vector<Dir3> sphere(int count) {
  std::vector<Dir3> out;
  for (int k = 0; k < count; ++k) {
    double y = 1 - (k + 0.5) * 2 / count, r = std::sqrt(1 - y * y), a = k * 2.399963;
    out.push_back({float(r * std::cos(a)), float(y), float(r * std::sin(a))});
  }
  return out;
}

// The nebula's composite over c toward d, worked out from its packed record.
Rgb nebula_over(const gpu::Layer& l, Dir3 d, Rgb c) {
  vec4 shape = l.stops[NEBULA_SHAPE];
  F3 q = add(scale(d, shape.x), xyz(l.stops[NEBULA_SEED]));
  F3 wq = scale(q, 0.7f);
  F3 w = {fbm3(wq, 4), fbm3(add(wq, {5.2f, 1.3f, 2.8f}), 4), fbm3(add(wq, {9.1f, 4.7f, 6.3f}), 4)};
  F3 q2 = add(q, scale(w, shape.z * 2));
  double n = fbm3(q2, std::uint32_t(shape.y)) * 1.7 + 0.5;
  double e = 1 - shape.w;
  double gas = smoothstep(e - 0.1, e + 0.45, n);
  Rgb tint = oklab_mix(rgb(l.stops[NEBULA_OUTER]), rgb(l.stops[NEBULA_INNER]), gas * gas);
  double m = fbm3(add(scale(q2, 2.1f), {3.3f, 7.7f, 1.1f}), 5) * 1.7 + 0.5;
  double dust = smoothstep(0.5, 0.75, m) * l.stops[NEBULA_DUST].x * smoothstep(0, 0.3, gas + 0.1);
  Rgb out;
  for (int k = 0; k < 3; ++k) out[k] = float((c[k] * (1 - gas * 0.3) + tint[k] * gas) * (1 - dust));
  return out;
}

TEST_F(GpuShader, NebulaGlowsOverWhatIsBehindWithDarkDust) {
  Nebula neb;
  neb.seed = 3;
  Preset p = preset_of({layer(flat(paint(0x404060))), layer(neb)});
  gpu::Layer l = pack(p).layers[1];
  Rgb behind = rgb(lin(paint(0x404060)));
  std::vector<Dir3> dirs = sphere(40);
  auto got = probe(p, dirs);
  int gassy = 0;
  for (std::size_t k = 0; k < dirs.size(); ++k) {
    Rgb want = nebula_over(l, dirs[k], behind);
    EXPECT_RGB(got[k], want, 2e-3f);
    if (lum(want) > lum(behind) * 1.5f) ++gassy;
  }
  EXPECT_GT(gassy, 4);  // the directions do meet gas

  // Cover 0 puts the gas's edge near n = 1: white gas over black, almost none.
  auto gas_of = [&](float cover) {
    Nebula n = neb;
    n.cover = cover;
    n.dust = 0;
    n.inner = n.outer = paint(0xffffff);
    double sum = 0;
    for (const Rgb& c : probe(preset_of({layer(n)}), sphere(400))) sum += lum(c);
    return sum / 400;
  };
  EXPECT_LT(gas_of(0), 0.01);
  EXPECT_GT(gas_of(0.6f), 0.2);

  // Dust 0 draws no dark lanes: black gas dims what is behind by 30% at most.
  auto darkest = [&](float dust) {
    Nebula n = neb;
    n.dust = dust;
    n.inner = n.outer = paint(0x000000);
    float least = 1e9f;
    for (const Rgb& c : probe(preset_of({layer(flat(paint(0xffffff))), layer(n)}), sphere(400))) {
      least = std::min(least, lum(c));
    }
    return least;
  };
  EXPECT_GE(darkest(0), 0.7f - 1e-5f);
  EXPECT_LT(darkest(1), 0.1f);
}

// The galaxy's composite over c toward d, worked out from its packed record.
Rgb galaxy_over(const gpu::Layer& l, Dir3 d, Rgb c) {
  vec4 shape = l.stops[GALAXY_SHAPE];
  F3 seed = xyz(l.stops[GALAXY_SEED]);
  double e = std::asin(std::clamp(double(dot3(d, xyz(l.axis))), -1.0, 1.0));
  double w = std::max(shape.x, 1e-4f);
  F3 q = add(scale(d, shape.y), seed);
  double wob = fbm3(add(scale(q, 0.5f), {11, 11, 11}), 3) * w * 0.8;
  double core = std::exp(-2 * std::pow((e + wob) / w, 2));
  double clump = fbm3(q, 5) * 1.6 + 0.5;
  double grain = fbm3(add(scale(d, shape.y * 12), seed), 3) * 1.6 + 0.5;
  double glow = core * (0.3 + clump) * (0.5 + grain);
  double lane = std::exp(-std::pow((e - wob * 0.4) / (w * 0.22), 2)) *
                smoothstep(0.35, 0.65, fbm3(add(scale(q, 2), {4.4f, 4.4f, 4.4f}), 4) * 1.6 + 0.5) * shape.z;
  Rgb col = rgb(l.stops[GALAXY_COLOR]);
  Rgb out;
  for (int k = 0; k < 3; ++k) out[k] = float((c[k] + col[k] * glow) * (1 - lane * core));
  return out;
}

// A direction at elevation e (radians) above the great circle about the pole,
// at longitude a round it.
Dir3 about(Dir3 pole, double a, double e) {
  Dir3 ref = std::abs(pole[1]) > 0.99f ? Dir3{1, 0, 0} : Dir3{0, 1, 0};
  Dir3 u = normalized(cross3(ref, pole)), v = cross3(pole, u);
  Dir3 round = add(scale(u, float(std::cos(a))), scale(v, float(std::sin(a))));
  return normalized(add(scale(round, float(std::cos(e))), scale(pole, float(std::sin(e)))));
}

TEST_F(GpuShader, GalaxyBandIsClumpySplitAndSymmetric) {
  Galaxy g;
  g.dust = 0.8f;
  g.seed = 5;
  Preset p = preset_of({layer(flat(paint(0x101020))), layer(g)});
  gpu::Layer l = pack(p).layers[1];
  Rgb behind = rgb(lin(paint(0x101020)));
  Dir3 pole = xyz(l.axis);
  const double width = g.width * kRad;
  std::vector<Dir3> dirs;
  for (double a : {0.3, 1.9, 4.0}) {
    for (double e : {-0.6, -0.25, -0.1, 0.0, 0.1, 0.25, 0.6}) dirs.push_back(about(pole, a, e * width));
  }
  auto got = probe(p, dirs);
  for (std::size_t k = 0; k < dirs.size(); ++k) EXPECT_RGB(got[k], galaxy_over(l, dirs[k], behind), 2e-3f);

  // Mirrored about the band's wandering middle, it is as bright below as above.
  g.dust = 0;
  g.scale = 0.001f;  // the noise all but constant: the middle sits at -wob
  Preset smooth = preset_of({layer(g)});
  gpu::Layer sl = pack(smooth).layers[0];
  F3 q = add(scale(pole, 0.001f), xyz(sl.stops[GALAXY_SEED]));
  double middle = -fbm3(add(scale(q, 0.5f), {11, 11, 11}), 3) * width * 0.8;
  for (double off : {0.1, 0.3, 0.5}) {
    auto pair = probe(smooth, {about(pole, 1, middle + off * width), about(pole, 1, middle - off * width)});
    EXPECT_GT(lum(pair[0]), 0.01f);
    EXPECT_NEAR(lum(pair[0]), lum(pair[1]), lum(pair[0]) * 0.01f);
  }

  // Width 0 is a hairline of 1e-4 radians.
  Galaxy hair = g;
  hair.width = 0;
  Preset thin = preset_of({layer(flat(paint(0x101020))), layer(hair)});
  auto line = probe(thin, {about(pole, 1, 0), about(pole, 1, 0.002), about(pole, 1, -0.002)});
  EXPECT_GT(lum(line[0]), lum(behind) + 0.05f);
  EXPECT_RGB(line[1], behind, 1e-6f);
  EXPECT_RGB(line[2], behind, 1e-6f);
}

// Every space built-in meets itself across the faces' edges. Stars are points
// sharper than a pixel, which step as much across an edge as anywhere, so they
// are left out here; a layer of wide soft stars stands in for them.
TEST_F(GpuShader, SpaceBuiltInsMeetWithoutSeams) {
  constexpr std::uint32_t n = 32;
  std::vector<Preset> checked;
  const std::vector<Preset> all = presets::built_in();
  for (const Preset& p : all) {
    if (p.kind != Kind::space) continue;
    Preset starless = p;
    std::erase_if(starless.layers, [](const kesp::Layer& l) { return std::holds_alternative<Stars>(l.body.value); });
    checked.push_back(starless);
  }
  ASSERT_EQ(checked.size(), 9u);
  checked.push_back(preset_of({layer(white_stars(2, 6, 1, 0.5f), Blend::add)}));
  for (const Preset& p : checked) {
    SCOPED_TRACE(p.name);
    std::vector<std::vector<float>> faces;
    for (std::uint32_t f = 0; f < 6; ++f) faces.push_back(face(p, f, n));
    for (const auto& f : faces) ASSERT_EQ(f.size(), n * n * 3);
    SeamSteps steps = seam_steps(faces, n);
    EXPECT_GT(steps.within, 0.01f);
    EXPECT_LT(steps.across, steps.within * 2 + 1e-3f);
  }
}

}  // namespace
}  // namespace nimbrell::gpu
