// The backdrop kinds on the GPU, which depend on the direction alone: the
// gradient, the light shapes, the bands, the noise and the calibration faces,
// probed toward chosen directions and read back as small export faces, against
// values worked out here from the formulas in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gpu_fixture.h"

namespace nimbrell::gpu {
namespace {

using namespace nimbrell::gpu::test;

TEST_F(GpuShader, Gradient) {
  Gradient g;
  g.toward = {0, 90};
  g.stops = {{0, paint(0x204080)}, {1, paint(0xffc040, 2)}};
  Preset p = preset_of({layer(g)});
  Rgb low = rgb(lin(g.stops[0].paint)), high = rgb(lin(g.stops[1].paint));
  auto got = probe(p, {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, dir(0, 30)});
  EXPECT_RGB(got[0], low, 0);   // the end stops exactly, not through OKLab
  EXPECT_RGB(got[1], high, 0);
  EXPECT_RGB(got[2], oklab_mix(low, high, 0.5), 2e-4f);
  EXPECT_RGB(got[3], oklab_mix(low, high, 0.5), 2e-4f);
  EXPECT_RGB(got[4], oklab_mix(low, high, 0.75), 2e-4f);

  // Two stops at one position: a hard step there.
  Gradient step;
  step.toward = {0, 90};
  Paint a = paint(0x3050c0), b = paint(0xe0a020);
  step.stops = {{0, a}, {0.5f, a}, {0.5f, b}, {1, b}};
  auto edge = probe(preset_of({layer(step)}), {dir(0, -0.5), dir(0, 0.5)});
  EXPECT_RGB(edge[0], rgb(lin(a)), 2e-5f);
  EXPECT_RGB(edge[1], rgb(lin(b)), 2e-5f);

  // One stop is that colour everywhere; no stops is black.
  EXPECT_RGB(probe1(preset_of({layer(flat(b))}), dir(123, -40)), rgb(lin(b)), 0);
  Gradient none;
  none.stops.clear();
  EXPECT_RGB(probe1(preset_of({layer(none)}), {0, 1, 0}), grey(0), 0);
}

TEST_F(GpuShader, LightShapes) {
  auto cover = [](const Light& l, std::vector<Dir3> dirs) {
    std::vector<float> out;
    for (const Rgb& c : probe(preset_of({layer(l)}), dirs)) out.push_back(c[0]);
    return out;
  };
  Light disc;
  disc.toward = {0, 0};
  disc.width = 10;
  disc.softness = 2;
  disc.color = paint(0xffffff);
  auto d = cover(disc, {dir(0, 0), dir(10, 0), dir(0, -10), dir(10.5, 0), dir(11, 0), dir(0, 20)});
  EXPECT_NEAR(d[0], 1, 1e-6f);
  EXPECT_NEAR(d[1], 0.5f, 5e-4f);  // on the edge: half covered, whatever the softness
  EXPECT_NEAR(d[2], 0.5f, 5e-4f);
  EXPECT_NEAR(d[3], 0.15625f, 2e-3f);  // 1 - smoothstep(-1, 1, 0.5)
  EXPECT_NEAR(d[4], 0, 1e-4f);
  EXPECT_NEAR(d[5], 0, 1e-6f);

  disc.softness = 0;  // practically sharp
  auto sharp = cover(disc, {dir(9.9, 0), dir(10.1, 0)});
  EXPECT_NEAR(sharp[0], 1, 1e-6f);
  EXPECT_NEAR(sharp[1], 0, 1e-6f);

  disc.softness = 0;
  disc.glow = {0.5f, 5};
  auto glow = cover(disc, {dir(15, 0), dir(20, 0), dir(120, 0)});
  EXPECT_NEAR(glow[0], 0.5f * std::exp(-1.0f), 1e-4f);  // falls by e every reach
  EXPECT_NEAR(glow[1], 0.5f * std::exp(-2.0f), 1e-4f);
  EXPECT_GT(glow[2], 0);

  Light ring;
  ring.shape = Shape::ring;
  ring.toward = {0, 0};
  ring.width = 20;
  ring.thickness = 4;
  ring.softness = 0;
  ring.color = paint(0xffffff);
  auto r = cover(ring, {dir(0, 0), dir(17, 0), dir(18.5, 0), dir(0, 20), dir(-21.5, 0), dir(23, 0)});
  EXPECT_NEAR(r[0], 0, 1e-6f);
  EXPECT_NEAR(r[1], 0, 1e-6f);
  EXPECT_NEAR(r[2], 1, 1e-6f);
  EXPECT_NEAR(r[3], 1, 1e-6f);
  EXPECT_NEAR(r[4], 1, 1e-6f);
  EXPECT_NEAR(r[5], 0, 1e-6f);

  // A rectangle 360 degrees across is a band round the horizon with straight
  // edges, all the way round (the back included).
  Light band;
  band.shape = Shape::rect;
  band.toward = {0, 0};
  band.width = 360;
  band.height = 20;
  band.softness = 1;
  band.color = paint(0xffffff);
  std::vector<Dir3> round_dirs;
  for (double yaw : {0.0, 45.0, 90.0, 179.0, 180.0, -135.0, -90.0}) {
    round_dirs.push_back(dir(yaw, 0));
    round_dirs.push_back(dir(yaw, 8));
    round_dirs.push_back(dir(yaw, -12));
  }
  auto b = cover(band, round_dirs);
  for (std::size_t i = 0; i < round_dirs.size(); i += 3) {
    SCOPED_TRACE(testing::Message() << "direction " << i / 3);
    EXPECT_NEAR(b[i], 1, 1e-5f);
    EXPECT_NEAR(b[i + 1], 1, 1e-5f);
    EXPECT_NEAR(b[i + 2], 0, 1e-5f);
  }

  // Straight up, the across axis is +X and the up axis -Z.
  Light up;
  up.shape = Shape::rect;
  up.toward = {0, 90};
  up.width = 40;
  up.height = 10;
  up.softness = 0;
  up.color = paint(0xffffff);
  double s15 = std::sin(15 * kPi / 180), c15 = std::cos(15 * kPi / 180);
  auto u = cover(up, {{float(s15), float(c15), 0}, {float(-s15), float(c15), 0},
                      {0, float(c15), float(s15)}, {0, float(c15), float(-s15)}});
  EXPECT_NEAR(u[0], 1, 1e-6f);
  EXPECT_NEAR(u[1], 1, 1e-6f);
  EXPECT_NEAR(u[2], 0, 1e-6f);
  EXPECT_NEAR(u[3], 0, 1e-6f);

  // A corner radius beyond half the smaller side makes a stadium.
  Light stadium;
  stadium.shape = Shape::rect;
  stadium.toward = {0, 0};
  stadium.width = 40;
  stadium.height = 10;
  stadium.round = 90;
  stadium.softness = 0;
  stadium.color = paint(0xffffff);
  auto st = cover(stadium, {dir(19, 4), dir(0, 4.9), dir(14, 0)});
  EXPECT_NEAR(st[0], 0, 1e-6f);  // cut off by the round end
  EXPECT_NEAR(st[1], 1, 1e-6f);
  EXPECT_NEAR(st[2], 1, 1e-6f);
}

TEST_F(GpuShader, Bands) {
  Band line;
  line.toward = {0, 90};
  line.at = 10;
  line.width = 6;
  line.softness = 0;
  line.color = paint(0xffffff);
  Band floor = line;
  floor.at = 0;
  floor.width = 10;
  floor.floor = true;
  auto cover = [](const Band& b, std::vector<Dir3> dirs) {
    std::vector<float> out;
    for (const Rgb& c : probe(preset_of({layer(b)}), dirs)) out.push_back(c[0]);
    return out;
  };
  auto l = cover(line, {dir(0, 10), dir(77, 12.5), dir(0, 6), dir(0, 14), {0, -1, 0}});
  EXPECT_NEAR(l[0], 1, 1e-6f);
  EXPECT_NEAR(l[1], 1, 1e-6f);
  EXPECT_NEAR(l[2], 0, 1e-6f);
  EXPECT_NEAR(l[3], 0, 1e-6f);
  EXPECT_NEAR(l[4], 0, 1e-6f);
  // A floor covers everything below its upper edge, however far below.
  auto f = cover(floor, {{0, -1, 0}, dir(40, -60), dir(0, 4.5), dir(0, 5.5), {0, 1, 0}});
  EXPECT_NEAR(f[0], 1, 1e-6f);
  EXPECT_NEAR(f[1], 1, 1e-6f);
  EXPECT_NEAR(f[2], 1, 1e-6f);
  EXPECT_NEAR(f[3], 0, 1e-6f);
  EXPECT_NEAR(f[4], 0, 1e-6f);

  // A soft edge high up runs on as the formula does, without a step: the angle
  // above the plane is exact at 30 degrees too, where some drivers' asin is not.
  Band high;
  high.toward = {0, 90};
  high.at = 30;
  high.width = 0;
  high.softness = 1;
  high.floor = true;
  high.color = paint(0xffffff);
  std::vector<Dir3> dirs;
  std::vector<double> want;
  for (double e = 29.4; e <= 30.6; e += 0.05) {
    dirs.push_back(dir(20, e));
    double x = std::clamp((e - 30 + 0.5) / 1.0, 0.0, 1.0);
    want.push_back(1 - x * x * (3 - 2 * x));
  }
  auto got = cover(high, dirs);
  for (std::size_t i = 0; i < dirs.size(); ++i) EXPECT_NEAR(got[i], want[i], 2e-3) << i;
}

TEST_F(GpuShader, Noise) {
  Noise n;
  n.low = paint(0x102040);
  n.high = paint(0xf0c080, 1.5f);
  n.contrast = 0;
  Rgb mid = oklab_mix(rgb(lin(n.low)), rgb(lin(n.high)), 0.5);
  std::vector<Dir3> dirs = {{0, 1, 0}, {0, -1, 0}, dir(10, 5), dir(200, -30), {1e-3f, 0, 1}};
  for (const Rgb& c : probe(preset_of({layer(n)}), dirs)) EXPECT_RGB(c, mid, 2e-4f);

  // With contrast the colours stay between the two, and vary over the sphere;
  // at grazing scales far out the noise still gives finite colours.
  n.contrast = 1;
  n.scale = 20;
  std::vector<Dir3> many;
  for (int i = 0; i < 64; ++i) many.push_back(dir(i * 37.0, std::fmod(i * 23.0, 170.0) - 85));
  auto got = probe(preset_of({layer(n)}), many);
  float lo = 1e9f, hi = -1e9f;
  for (const Rgb& c : got) {
    lo = std::min(lo, c[1]);
    hi = std::max(hi, c[1]);
  }
  EXPECT_GE(lo, rgb(lin(n.low))[1] - 1e-4f);
  EXPECT_LE(hi, rgb(lin(n.high))[1] + 1e-4f);
  EXPECT_GT(hi - lo, 0.1f);
  n.scale = 1000;
  n.detail = 8;
  for (const Rgb& c : probe(preset_of({layer(n)}), many)) {
    EXPECT_TRUE(std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]));
  }
}

// A calibration strip: every face shows its own colour, the arrow points to the
// top of its image, and the face's frame is dark.
TEST_F(GpuShader, CalibrationFaces) {
  constexpr std::uint32_t n = 128;
  Preset cal = preset_of({layer(Calibration{})});
  for (std::uint32_t f = 0; f < 6; ++f) {
    SCOPED_TRACE(testing::Message() << "face " << f);
    auto img = face(cal, f, n);
    ASSERT_EQ(img.size(), n * n * 3);
    auto at = [&](double u, double v) {
      return pixel(img, n, std::uint32_t(u * n), std::uint32_t(v * n));
    };
    EXPECT_RGB(at(3.0 / 16, 13.0 / 16), kCalibration[f], 1e-3f);
    EXPECT_RGB(at(13.0 / 16, 3.0 / 16), kCalibration[f], 1e-3f);
    EXPECT_RGB(at(0.5, 0.24), grey(1), 1e-3f);            // the arrow's shaft
    EXPECT_LT(at(0.5, 0.76)[1], 0.5f);                    // no arrow below
    EXPECT_RGB(pixel(img, n, 0, n / 3), grey(0.01f), 1e-3f);  // the frame
    EXPECT_RGB(pixel(img, n, n - 1, n - 1), grey(0.01f), 1e-3f);
    // Each pixel is the probe toward its middle.
    auto probed = probe(cal, {face_uv(int(f), 10.5 / n, 40.5 / n)});
    EXPECT_RGB(pixel(img, n, 10, 40), probed[0], 1e-3f);
  }
}

}  // namespace
}  // namespace nimbrell::gpu
