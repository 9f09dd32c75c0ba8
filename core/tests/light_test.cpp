// The sky's lighting: the irradiance's spherical harmonics projected on the GPU
// from rendered faces, checked against skies whose answer is known, the sun
// found where the sky shows it, and the JSON's exact form.
#include "light/lighting.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gpu_fixture.h"
#include "light/sh9_constants.h"

namespace {

using namespace nimbrell::gpu::test;
namespace light = nimbrell::light;

class Lighting : public GpuShader {
 protected:
  static light::Lighting lighting_of(const Preset& preset, light::LightingSettings settings) {
    auto lit = light::sky_lighting(*renderer_, preset, settings);
    EXPECT_TRUE(lit.ok()) << (lit.ok() ? "" : lit.error().message);
    return lit.ok() ? lit.value() : light::Lighting{};
  }
};

const light::LightingSettings kSmall{.size = 16, .samples = 1, .march = 1};

// A sky of one radiance c everywhere: only the constant term, E_0 = π · 4π
// SH_C0 c, so the irradiance is π c toward every normal and the mean is c (to
// the half precision the faces are rendered in).
TEST_F(Lighting, AUniformSkyHasOnlyTheConstantTerm) {
  const Preset sky = preset_of({layer(flat(paint(0x6080c0, 2)))});
  const Rgb c = probe1(sky, {0, 1, 0});
  const light::Lighting lit = lighting_of(sky, kSmall);
  for (int ch = 0; ch < 3; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    EXPECT_NEAR(lit.irradiance[0][ch], kPi * 4 * kPi * SH_C0 * c[ch], 1e-2 * c[ch]);
    for (int i = 1; i < 9; ++i) EXPECT_NEAR(lit.irradiance[i][ch], 0, 1e-5 * c[ch]) << "term " << i;
    EXPECT_NEAR(lit.mean[ch], c[ch], 1e-3 * c[ch]);
  }
  for (const Dir3& n : {Dir3{0, 1, 0}, Dir3{0, -1, 0}, Dir3{1, 0, 0}, Dir3{0.6f, 0, -0.8f}}) {
    const auto e = light::sh9_at(lit.irradiance, {n[0], n[1], n[2]});
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(e[ch], kPi * c[ch], 3e-3 * c[ch]);
  }
}

// The default gradient runs from dark below to light above, the same all round
// the vertical: the linear Y term is positive, the X and Z terms vanish, and a
// surface facing up gets more light than one facing down.
TEST_F(Lighting, ASkyBrightAboveHasAPositiveLinearYTerm) {
  const light::Lighting lit = lighting_of(preset_of({layer(Gradient{})}), kSmall);
  for (int ch = 0; ch < 3; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    const double e0 = lit.irradiance[0][ch];
    EXPECT_GT(lit.irradiance[1][ch], 0.1 * e0);        // y
    EXPECT_NEAR(lit.irradiance[2][ch], 0, 1e-4 * e0);  // z
    EXPECT_NEAR(lit.irradiance[3][ch], 0, 1e-4 * e0);  // x
    EXPECT_GT(light::sh9_at(lit.irradiance, {0, 1, 0})[ch],
              light::sh9_at(lit.irradiance, {0, -1, 0})[ch]);
  }
}

// A small bright disc on black toward u: each radiance term is the disc's light
// times Y_i(u), so L_i / L_0 = Y_i(u) / Y_0 for all nine. At u = toward(20, -30)
// those ratios lie at least 0.17 apart, so a term out of its place shows.
TEST_F(Lighting, ASmallLightGivesEachTermItsBasisFunctionAtTheLight) {
  Light disc;
  disc.toward = {20, -30};
  disc.width = 3;
  disc.softness = 0;
  disc.color = paint(0xffffff, 50);
  const light::Lighting lit = lighting_of(preset_of({layer(flat(paint(0x000000))), layer(disc)}),
                                          {.size = 96, .samples = 2, .march = 1});
  const Dir3 u = dir(20, -30);
  const auto y = light::sh9_basis({u[0], u[1], u[2]});
  const auto a = light::cosine_factors();
  for (int i = 1; i < 9; ++i) {
    const double ratio = lit.irradiance[i][0] / a[i] / (lit.irradiance[0][0] / a[0]);
    EXPECT_NEAR(ratio, y[i] / y[0], 0.03) << "term " << i;
  }
}

// By default the cube doubles until the terms settle; a plain sky settles at
// the first doubling.
TEST_F(Lighting, TheCubeDoublesUntilTheTermsSettle) {
  const light::Lighting lit = lighting_of(preset_of({layer(Gradient{})}), {.march = 1});
  EXPECT_EQ(lit.size, 2 * light::kFirstSize);
  ASSERT_TRUE(lit.change.has_value());
  EXPECT_LT(*lit.change, light::kSettled);
  EXPECT_FALSE(lighting_of(preset_of({layer(Gradient{})}), kSmall).change.has_value());
}

// The sun is the first one not hidden, its direction the world's (the box's
// turn applied): the sky shows the sun's disc there.
TEST_F(Lighting, TheSunIsTheFirstVisibleOneWhereTheSkyShowsIt) {
  Sun near;
  near.toward = {30, 20};
  near.color = paint(0xffffff, 8);
  near.light = 1.5f;
  Sun far = near;
  far.toward = {-120, 45};
  far.color = paint(0xff8000, 8);
  far.light = 3;

  Preset sky = preset_of({layer(flat(paint(0x101010))), layer(near, Blend::normal, 1, true),
                          layer(far)});
  sky.turn = {40, 10, 5};
  const auto sun = light::first_sun(sky);
  ASSERT_TRUE(sun.has_value());
  const Dir3 toward{float(sun->direction[0]), float(sun->direction[1]), float(sun->direction[2])};
  EXPECT_NEAR(std::hypot(toward[0], toward[1], toward[2]), 1, 1e-6);
  EXPECT_NEAR(sun->light[0], 3, 1e-6);  // the linear colour without intensity, times light
  EXPECT_NEAR(sun->light[1], 3 * 0.2158605, 1e-4);
  EXPECT_NEAR(sun->light[2], 0, 1e-6);
  const Rgb at = probe1(sky, toward);
  EXPECT_GT(at[0], 7.0f) << "the disc's own radiance (intensity 8) toward the sun";
  // Some ten degrees off, only the glow is left.
  const Dir3 off = {toward[0] + 0.2f, toward[1], toward[2]};
  EXPECT_LT(probe1(sky, off)[0], 0.5f * at[0]);

  EXPECT_FALSE(light::first_sun(preset_of({layer(flat(paint(0x101010)))})).has_value());
  EXPECT_FALSE(light::first_sun(preset_of({layer(near, Blend::normal, 1, true)})).has_value());
}

TEST(LightingJson, FieldsInTheirOrder) {
  light::Lighting lit;
  lit.sun = light::Sun{{0, 1, 0}, {1.5, 0.25, 0}};
  for (int i = 0; i < 9; ++i) lit.irradiance[i] = {double(i), 0.5, -0.125};
  lit.mean = {0.1, 0.2, 0.3};
  lit.size = 128;
  lit.samples = 1;
  lit.change = 0.0025;
  EXPECT_EQ(light::lighting_json(lit),
            "{\n"
            "  \"sun\": {\"direction\": [0, 1, 0], \"color\": [1.5, 0.25, 0]},\n"
            "  \"irradiance_sh9\": [\n"
            "    [0, 0.5, -0.125],\n    [1, 0.5, -0.125],\n    [2, 0.5, -0.125],\n"
            "    [3, 0.5, -0.125],\n    [4, 0.5, -0.125],\n    [5, 0.5, -0.125],\n"
            "    [6, 0.5, -0.125],\n    [7, 0.5, -0.125],\n    [8, 0.5, -0.125]\n"
            "  ],\n"
            "  \"mean_color\": [0.1, 0.2, 0.3],\n"
            "  \"face_size\": 128,\n"
            "  \"samples\": 1,\n"
            "  \"change\": 0.0025\n"
            "}\n");
  lit.sun.reset();
  lit.change.reset();
  const std::string text = light::lighting_json(lit);
  EXPECT_NE(text.find("\"sun\": null,\n"), std::string::npos);
  EXPECT_NE(text.find("\"change\": null\n"), std::string::npos);
}

// The basis is orthonormal: a cheap guard on the nine constants and the order.
TEST(LightingBasis, IsOrthonormalOverTheSphere) {
  constexpr int kSteps = 400;
  double gram[9][9] = {};
  for (int a = 0; a < kSteps; ++a) {
    for (int b = 0; b < 2 * kSteps; ++b) {
      const double theta = (a + 0.5) * kPi / kSteps, phi = (b + 0.5) * kPi / kSteps;
      const double w = std::sin(theta) * (kPi / kSteps) * (kPi / kSteps);
      const auto y = light::sh9_basis({std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                       std::cos(theta)});
      for (int i = 0; i < 9; ++i) {
        for (int j = 0; j < 9; ++j) gram[i][j] += y[i] * y[j] * w;
      }
    }
  }
  for (int i = 0; i < 9; ++i) {
    for (int j = 0; j < 9; ++j) EXPECT_NEAR(gram[i][j], i == j ? 1 : 0, 1e-4) << i << ", " << j;
  }
}

}  // namespace
