// The image-based lighting baked on the GPU: skies whose answer is known (a
// uniform sky, bright above and dark below, one small light), and the GGX
// levels against a brute-force integral of the lobe over the sky's own probe.
#include "light/ibl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "gpu/half.h"
#include "gpu_fixture.h"
#include "light/ibl_lobe.h"

namespace {

using namespace nimbrell::gpu::test;
namespace light = nimbrell::light;
using nimbrell::gpu::half_to_float;

// The small bakes of these tests: faces of 32 halving to 4 (four levels, roughness
// 0, 1/3, 2/3, 1), an irradiance of 8.
const light::IblSettings kSmall{
    .size = 32, .smallest = 4, .irradiance = 8, .samples = 1, .march = 1};

// Texel (x, y) of face f of a level: its middle's direction and exact solid angle.
Dir3 texel_dir(int f, std::uint32_t n, std::uint32_t x, std::uint32_t y) {
  const Dir3 d = face_point(f, (x + 0.5) / n * 2 - 1, (y + 0.5) / n * 2 - 1);
  const double len = std::hypot(d[0], d[1], d[2]);
  return {float(d[0] / len), float(d[1] / len), float(d[2] / len)};
}
double texel_angle(std::uint32_t n, std::uint32_t x, std::uint32_t y) {
  auto corner = [](double s, double t) { return std::atan2(s * t, std::sqrt(s * s + t * t + 1)); };
  const double s0 = 2.0 * x / n - 1, s1 = 2.0 * (x + 1) / n - 1;
  const double t0 = 2.0 * y / n - 1, t1 = 2.0 * (y + 1) / n - 1;
  return corner(s1, t1) - corner(s0, t1) - corner(s1, t0) + corner(s0, t0);
}

// A frame around the unit direction n (tangent, bitangent, n).
struct Frame {
  Dir3 t, b, n;
  // The direction x t + y b + z n.
  Dir3 at(double x, double y, double z) const {
    return {float(t[0] * x + b[0] * y + n[0] * z), float(t[1] * x + b[1] * y + n[1] * z),
            float(t[2] * x + b[2] * y + n[2] * z)};
  }
};
Frame frame_of(Dir3 n) {
  const Dir3 up = std::abs(n[1]) < 0.999f ? Dir3{0, 1, 0} : Dir3{1, 0, 0};
  Dir3 t = {up[1] * n[2] - up[2] * n[1], up[2] * n[0] - up[0] * n[2], up[0] * n[1] - up[1] * n[0]};
  const float len = std::hypot(t[0], t[1], t[2]);
  for (float& c : t) c /= len;
  const Dir3 b = {n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0]};
  return {t, b, n};
}

Rgb texel(const light::CubeHalves& c, int f, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t(y) * 6 * c.size + f * c.size + x) * 3;
  return {half_to_float(c.halves[at]), half_to_float(c.halves[at + 1]),
          half_to_float(c.halves[at + 2])};
}

// The texel whose middle is nearest the unit direction d.
Rgb toward(const light::CubeHalves& c, Dir3 d) {
  int best_f = 0;
  std::uint32_t best_x = 0, best_y = 0;
  double best = -2;
  for (int f = 0; f < 6; ++f) {
    for (std::uint32_t y = 0; y < c.size; ++y) {
      for (std::uint32_t x = 0; x < c.size; ++x) {
        const Dir3 t = texel_dir(f, c.size, x, y);
        const double dot = t[0] * d[0] + t[1] * d[1] + t[2] * d[2];
        if (dot > best) best = dot, best_f = f, best_x = x, best_y = y;
      }
    }
  }
  return texel(c, best_f, best_x, best_y);
}

// Calls f(face, x, y, direction, solid angle, value) for every texel of a level.
template <typename F>
void each_texel(const light::CubeHalves& c, F&& f) {
  for (int face = 0; face < 6; ++face) {
    for (std::uint32_t y = 0; y < c.size; ++y) {
      for (std::uint32_t x = 0; x < c.size; ++x) {
        f(texel_dir(face, c.size, x, y), texel_angle(c.size, x, y), texel(c, face, x, y));
      }
    }
  }
}

// A smooth sky: the default gradient and a soft light of intensity 4, 25° wide.
Preset soft_light_sky() {
  Light soft;
  soft.toward = {40, 25};
  soft.width = 25;
  soft.softness = 20;
  soft.glow = {0, 0};
  soft.color = paint(0xfff0d0, 4);
  return preset_of({layer(Gradient{}), layer(soft)});
}

class Ibl : public GpuShader {
 protected:
  static light::IblMaps bake(const Preset& preset, const light::IblSettings& settings = kSmall) {
    auto maps = light::bake_ibl(renderer_, preset, settings);
    EXPECT_TRUE(maps.ok()) << (maps.ok() ? "" : maps.error().message);
    return maps.ok() ? std::move(maps.value()) : light::IblMaps{};
  }
};

// A uniform sky c: every level and every direction c (each level is a weighted
// mean of the sky), the irradiance π c. Stepped as the editor steps it, with no
// wait of the device's in between (only polling, a millisecond apart), the bake
// runs its pieces in order to the end and its fraction never falls.
TEST_F(Ibl, AUniformSkyKeepsItsValueAtEveryLevelAndItsIrradianceIsPiTimesIt) {
  const Preset sky = preset_of({layer(flat(paint(0x6080c0, 2)))});
  const Rgb c = probe1(sky, {0, 1, 0});
  auto bake = light::IblBake::start(renderer_, sky, kSmall);
  ASSERT_TRUE(bake.ok()) << bake.error().message;
  float last = 0;
  auto stage = light::IblBake::Stage::faces;
  std::vector<std::string> statuses;
  int steps = 0;
  while (!bake->done()) {
    if (statuses.empty() || statuses.back() != bake->status()) statuses.push_back(bake->status());
    auto fraction = bake->step();
    ASSERT_TRUE(fraction.ok()) << fraction.error().message;
    EXPECT_GE(fraction.value(), last);
    EXPECT_GE(bake->stage(), stage);
    last = fraction.value(), stage = bake->stage();
    ASSERT_LT(++steps, 100'000) << "the bake never finished";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(last, 1.0f);
  EXPECT_EQ(statuses,
            (std::vector<std::string>{
                "Rendering face 1 of 6…", "Rendering face 2 of 6…", "Rendering face 3 of 6…",
                "Rendering face 4 of 6…", "Rendering face 5 of 6…", "Rendering face 6 of 6…",
                "Filtering the source…", "Prefiltering level 1 of 3…", "Prefiltering level 2 of 3…",
                "Prefiltering level 3 of 3…", "Convolving the irradiance…"}));
  EXPECT_EQ(bake->status(), "Done.");
  const light::IblMaps maps = bake->take();

  ASSERT_EQ(maps.specular.size(), 4u);
  for (std::size_t i = 0; i < maps.specular.size(); ++i) {
    SCOPED_TRACE("level " + std::to_string(i));
    EXPECT_EQ(maps.specular[i].size, 32u >> i);
    ASSERT_EQ(maps.specular[i].halves.size(),
              6u * maps.specular[i].size * maps.specular[i].size * 3);
    float worst = 0;
    each_texel(maps.specular[i], [&](Dir3, double, Rgb v) {
      for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(v[ch] - c[ch]) / c[ch]);
    });
    EXPECT_LT(worst, 2e-3f);
  }
  ASSERT_EQ(maps.irradiance.size, 8u);
  float worst = 0;
  each_texel(maps.irradiance, [&](Dir3, double, Rgb e) {
    for (int ch = 0; ch < 3; ++ch)
      worst = std::max(worst, float(std::abs(e[ch] / (kPi * c[ch]) - 1)));
  });
  EXPECT_LT(worst, 5e-3f);
}

// The default gradient, dark below and light above: straight up every level is
// darker than the one before (it gathers more of the dark below), straight down
// lighter, and the irradiance facing up exceeds the one facing down.
TEST_F(Ibl, ASkyBrightAboveDimsUpwardAndBrightensDownwardWithRoughness) {
  const Preset sky = preset_of({layer(Gradient{})});
  const light::IblMaps maps = bake(sky);
  ASSERT_EQ(maps.specular.size(), 4u);
  for (int ch = 0; ch < 3; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    for (std::size_t i = 1; i < maps.specular.size(); ++i) {
      EXPECT_LT(toward(maps.specular[i], {0, 1, 0})[ch],
                toward(maps.specular[i - 1], {0, 1, 0})[ch])
          << i;
      EXPECT_GT(toward(maps.specular[i], {0, -1, 0})[ch],
                toward(maps.specular[i - 1], {0, -1, 0})[ch])
          << i;
    }
    EXPECT_GT(toward(maps.irradiance, {0, 1, 0})[ch], toward(maps.irradiance, {0, -1, 0})[ch]);
  }
}

// One small bright disc on black: every level holds the disc's light (radiance
// times solid angle, summed over the cube) within 2%; the lobe widens level by
// level (the mean of 1 − cos of the angle to the disc, weighted by light, grows),
// and the roughest level has no firefly: no texel outshines the mean of its
// ring of equally distant texels by more than a few percent.
TEST_F(Ibl, ASmallLightKeepsItsEnergyAndItsLobeWidensWithRoughness) {
  Light disc;
  disc.toward = {20, 10};
  disc.width = 2;
  disc.softness = 0;
  disc.glow = {0, 0};
  disc.color = paint(0xffffff, 10);
  const Preset sky = preset_of({layer(flat(paint(0x000000))), layer(disc)});
  const Dir3 u = dir(20, 10);
  const light::IblMaps maps = bake(sky, {.size = 64, .smallest = 4, .irradiance = 8, .march = 1});
  ASSERT_EQ(maps.specular.size(), 5u);
  double energy0 = 0, last_spread = -1;
  for (std::size_t i = 0; i < maps.specular.size(); ++i) {
    SCOPED_TRACE("level " + std::to_string(i));
    double energy = 0, spread = 0;
    each_texel(maps.specular[i], [&](Dir3 d, double w, Rgb v) {
      energy += v[0] * w;
      spread += (1 - (d[0] * u[0] + d[1] * u[1] + d[2] * u[2])) * v[0] * w;
    });
    spread /= energy;
    if (i == 0) energy0 = energy;
    EXPECT_NEAR(energy / energy0, 1, 0.02);
    EXPECT_GT(spread, last_spread);
    last_spread = spread;
  }
  // The roughest level: light by the angle to the disc, in rings of 5°.
  const light::CubeHalves& roughest = maps.specular.back();
  std::vector<double> sum(37), count(37);
  std::vector<std::pair<int, float>> seen;
  each_texel(roughest, [&](Dir3 d, double, Rgb v) {
    const double a = std::acos(std::clamp(d[0] * u[0] + d[1] * u[1] + d[2] * u[2], -1.0f, 1.0f));
    const int ring = int(a * 180 / kPi / 5);
    sum[ring] += v[0], count[ring] += 1;
    seen.push_back({ring, v[0]});
  });
  for (auto [ring, v] : seen)
    EXPECT_LT(v, 1.05 * sum[ring] / count[ring] + 1e-3) << "ring " << ring;
}

// The prefiltered levels against the lobe integrated by brute force over the
// sky's probe: for a texel's direction n, Σ L(l) (n·l) / Σ (n·l) over a 96 × 96
// midpoint grid of GGX's own inverse distribution (no mips, no Hammersley
// points), at a few texels of each level of a smooth sky with a soft light,
// agree within 2% (at most 1.5% measured here; 1.6% at a face of 256). Each
// level joins its faces without a seam: no step across an edge beyond the
// steps between neighbours inside a face.
TEST_F(Ibl, LevelsAgreeWithTheLobeIntegratedOverTheProbeAndHaveNoSeams) {
  const Preset sky = soft_light_sky();
  const light::IblMaps maps = bake(sky, {.size = 64, .smallest = 4, .irradiance = 8, .march = 1});
  struct Texel {
    int face;
    std::uint32_t u, v;  // in eighths of the face, at every level's own size
  };
  for (std::size_t i = 1; i < maps.specular.size(); ++i) {
    const light::CubeHalves& level = maps.specular[i];
    std::vector<std::vector<float>> faces(6);
    for (int f = 0; f < 6; ++f) {
      for (std::uint32_t y = 0; y < level.size; ++y) {
        for (std::uint32_t x = 0; x < level.size; ++x) {
          for (float c : texel(level, f, x, y)) faces[f].push_back(c);
        }
      }
    }
    const SeamSteps steps = seam_steps(faces, level.size);
    EXPECT_LE(steps.across, 1.25f * steps.within + 1e-3f) << "level " << i;
  }
  const Texel texels[] = {{4, 5, 2}, {0, 1, 3}, {2, 4, 7}, {5, 3, 4}};
  constexpr int kGrid = 96;
  for (std::size_t i = 1; i < maps.specular.size(); ++i) {
    const double alpha = std::pow(light::level_roughness(i, maps.specular.size()), 2);
    const std::uint32_t n = maps.specular[i].size;
    for (const Texel& t : texels) {
      SCOPED_TRACE("level " + std::to_string(i) + ", face " + std::to_string(t.face));
      const std::uint32_t x = t.u * n / 8, y = t.v * n / 8;
      const Dir3 nd = texel_dir(t.face, n, x, y);
      const Frame frame = frame_of(nd);
      std::vector<Dir3> ls;
      std::vector<double> weights;
      for (int a = 0; a < kGrid; ++a) {
        for (int b = 0; b < kGrid; ++b) {
          const double phi = 2 * kPi * (a + 0.5) / kGrid, v = (b + 0.5) / kGrid;
          const double cos_h = std::sqrt((1 - v) / (1 + (alpha * alpha - 1) * v));
          const double sin_h = std::sqrt(1 - cos_h * cos_h);
          const double lz = 2 * cos_h * cos_h - 1;
          if (lz <= 0) continue;
          const double lx = 2 * cos_h * sin_h * std::cos(phi),
                       ly = 2 * cos_h * sin_h * std::sin(phi);
          ls.push_back(frame.at(lx, ly, lz));
          weights.push_back(lz);
        }
      }
      const std::vector<Rgb> radiance = probe(sky, ls);
      Rgb want{};
      double total = 0;
      for (std::size_t k = 0; k < ls.size(); ++k) {
        for (int ch = 0; ch < 3; ++ch) want[ch] += float(radiance[k][ch] * weights[k]);
        total += weights[k];
      }
      const Rgb got = texel(maps.specular[i], t.face, x, y);
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(got[ch], want[ch] / total, 0.02 * want[ch] / total) << "channel " << ch;
    }
  }
}

// The irradiance against the clamped cosine integrated by brute force over the
// sky's probe: E(n) = π times the mean of L over a 64 × 64 midpoint grid of the
// cosine's own distribution around n, at texels of every row and column of a
// cube of 6 (not a whole number of an invocation's rows), within 1%.
TEST_F(Ibl, TheIrradianceAgreesWithTheCosineIntegratedOverTheProbe) {
  const Preset sky = soft_light_sky();
  const light::IblMaps maps = bake(sky, {.size = 64, .smallest = 32, .irradiance = 6, .march = 1});
  ASSERT_EQ(maps.irradiance.size, 6u);
  constexpr int kGrid = 64;
  for (int f = 0; f < 6; ++f) {
    for (std::uint32_t y = 0; y < 6; ++y) {
      const std::uint32_t x = (y + f) % 6;
      const Dir3 nd = texel_dir(f, 6, x, y);
      const Frame frame = frame_of(nd);
      std::vector<Dir3> ls;
      for (int a = 0; a < kGrid; ++a) {
        for (int b = 0; b < kGrid; ++b) {
          const double phi = 2 * kPi * (a + 0.5) / kGrid, u = (b + 0.5) / kGrid;
          const double st = std::sqrt(u), ct = std::sqrt(1 - u);
          const double lx = st * std::cos(phi), ly = st * std::sin(phi);
          ls.push_back(frame.at(lx, ly, ct));
        }
      }
      const std::vector<Rgb> radiance = probe(sky, ls);
      const Rgb got = texel(maps.irradiance, f, x, y);
      for (int ch = 0; ch < 3; ++ch) {
        double mean = 0;
        for (const Rgb& l : radiance) mean += l[ch];
        const double want = kPi * mean / double(ls.size());
        EXPECT_NEAR(got[ch], want, 0.01 * want) << "face " << f << ", row " << y << ", channel " << ch;
      }
    }
  }
}

TEST(IblSettings, SidesRoughnessAndRefusals) {
  EXPECT_EQ(light::specular_sides({}), (std::vector<std::uint32_t>{256, 128, 64, 32, 16, 8}));
  EXPECT_EQ(light::specular_sides({.size = 4, .smallest = 8}), (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(light::level_roughness(0, 6), 0.0);
  EXPECT_EQ(light::level_roughness(2, 6), 0.4);
  EXPECT_EQ(light::level_roughness(5, 6), 1.0);
  EXPECT_EQ(light::level_roughness(0, 1), 0.0);
  const light::IblSettings defaults;
  EXPECT_EQ(light::lobe_samples(defaults, 0), 0u);
  EXPECT_EQ(light::lobe_samples(defaults, 1), 128u);
  EXPECT_EQ(light::lobe_samples(defaults, 2), 256u);
  EXPECT_EQ(light::lobe_samples(defaults, 4), 1024u);
  EXPECT_EQ(light::lobe_samples(defaults, 5), 1024u);
  struct Case {
    light::IblSettings settings;
    const char* refusal;
  };
  const Case cases[] = {
      {{}, nullptr},
      {{.size = 1, .smallest = 1}, nullptr},
      {{.size = 200}, "the face size must be a power of two from 1 to 1024, not 200"},
      {{.size = 2048}, "the face size must be a power of two from 1 to 1024, not 2048"},
      {{.size = 0}, "the face size must be a power of two from 1 to 1024, not 0"},
      {{.smallest = 6}, "the smallest level must be a power of two, not 6"},
      {{.irradiance = 0}, "the irradiance's face must be from 1 to 1024, not 0"},
      {{.lobe = 1025}, "the lobe takes 1 to 1024 samples, not 1025"},
      {{.lobe = 0}, "the lobe takes 1 to 1024 samples, not 0"},
  };
  for (const Case& c : cases) {
    const auto refused = light::ibl_refusal(c.settings);
    EXPECT_EQ(refused.value_or(""), c.refusal ? c.refusal : "");
  }
}

// Roughness 0 is the mirror; at any roughness every sample lies above the
// surface, and the lower its pdf, the coarser the level it reads.
TEST(IblLobe, SamplesAreAboveTheSurfaceAndCoarserWhereTheyAreRarer) {
  for (const auto& s : light::ggx_lobe(0, 16, 256)) {
    EXPECT_FLOAT_EQ(s.z, 1);
    EXPECT_EQ(s.lod, 0);
  }
  for (double r : {0.2, 0.6, 1.0}) {
    const auto lobe = light::ggx_lobe(r, 128, 256);
    ASSERT_FALSE(lobe.empty());
    for (const auto& s : lobe) {
      EXPECT_GT(s.z, 0);
      EXPECT_NEAR(std::hypot(s.x, s.y, s.z), 1, 1e-5);
      for (const auto& o : lobe) {
        if (o.z < s.z - 1e-4f) {
          EXPECT_GE(o.lod, s.lod - 1e-4f) << "r " << r;
        }
      }
    }
  }
}

}  // namespace
