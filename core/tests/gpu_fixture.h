// The GPU tests' shared fixture: the suite's device and renderer (gpu_suite.h), the
// sky probed toward chosen directions or rendered as small export faces, and the
// formulas' helpers (directions, the face table, OKLab) in double precision.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "gpu/pack.h"
#include "gpu/renderer.h"
#include "gpu_suite.h"

namespace nimbrell::gpu::test {

using namespace nimbrell::kesp;
using Rgb = std::array<float, 3>;
using Dir3 = std::array<float, 3>;

inline constexpr double kPi = 3.14159265358979323846;

inline kesp::Layer layer(Body::Variant body, Blend blend = Blend::normal, float opacity = 1,
                  bool hidden = false) {
  kesp::Layer l = kesp::Layer::of(Body{std::move(body)});
  l.blend = blend;
  l.opacity = opacity;
  l.hidden = hidden;
  return l;
}

inline Preset preset_of(std::vector<kesp::Layer> layers) {
  Preset p;
  p.layers = std::move(layers);
  return p;
}

// A one-stop gradient: that colour everywhere.
inline Gradient flat(Paint paint) {
  Gradient g;
  g.stops = {{0, paint}};
  return g;
}

// (sin a cos b, sin b, cos a cos b) in degrees.
inline Dir3 dir(double yaw, double pitch) {
  double a = yaw * kPi / 180, b = pitch * kPi / 180;
  return {float(std::sin(a) * std::cos(b)), float(std::sin(b)), float(std::cos(a) * std::cos(b))};
}

// The cube-map face table: the direction through face f's image at (s, t).
inline Dir3 face_point(int f, double s, double t) {
  switch (f) {
    case 0: return {1, float(-t), float(-s)};
    case 1: return {-1, float(-t), float(s)};
    case 2: return {float(s), 1, float(t)};
    case 3: return {float(s), -1, float(-t)};
    case 4: return {float(s), float(-t), 1};
    default: return {float(-s), float(-t), -1};
  }
}

// The same through (u, v), measured from the image's top left.
inline Dir3 face_uv(int f, double u, double v) { return face_point(f, u * 2 - 1, v * 2 - 1); }

inline std::array<double, 3> oklab(Rgb c) {
  double l = std::cbrt(std::max(0.0, 0.4122214708 * c[0] + 0.5363325363 * c[1] + 0.0514459929 * c[2]));
  double m = std::cbrt(std::max(0.0, 0.2119034982 * c[0] + 0.6806995451 * c[1] + 0.1073969566 * c[2]));
  double s = std::cbrt(std::max(0.0, 0.0883024619 * c[0] + 0.2817188376 * c[1] + 0.6299787005 * c[2]));
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

inline Rgb linear(std::array<double, 3> q) {
  double l = q[0] + 0.3963377774 * q[1] + 0.2158037573 * q[2];
  double m = q[0] - 0.1055613458 * q[1] - 0.0638541728 * q[2];
  double s = q[0] - 0.0894841775 * q[1] - 1.2914855480 * q[2];
  l = l * l * l, m = m * m * m, s = s * s * s;
  return {float(std::max(0.0, 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s)),
          float(std::max(0.0, -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s)),
          float(std::max(0.0, -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s))};
}

// The OKLab mix of two linear colours.
inline Rgb oklab_mix(Rgb a, Rgb b, double f) {
  auto qa = oklab(a), qb = oklab(b);
  return linear({qa[0] + (qb[0] - qa[0]) * f, qa[1] + (qb[1] - qa[1]) * f,
                 qa[2] + (qb[2] - qa[2]) * f});
}

inline Rgb rgb(vec4 v) { return {v.x, v.y, v.z}; }
inline Rgb grey(float v) { return {v, v, v}; }

// The calibration faces' base colours (linear), by face.
inline constexpr Rgb kCalibration[6] = {{0.62f, 0.08f, 0.06f}, {0.16f, 0.02f, 0.02f},
                                        {0.10f, 0.48f, 0.10f}, {0.02f, 0.12f, 0.02f},
                                        {0.08f, 0.16f, 0.66f}, {0.02f, 0.03f, 0.18f}};

#define EXPECT_RGB(got, want, tol)                                       \
  do {                                                                   \
    Rgb g_ = (got), w_ = (want);                                         \
    for (int k_ = 0; k_ < 3; ++k_) EXPECT_NEAR(g_[k_], w_[k_], (tol)) << "channel " << k_; \
  } while (0)

class GpuShader : public WithGpu<> {
 protected:
  static std::vector<Rgb> probe(const Preset& preset, std::vector<Dir3> dirs) {
    auto out = renderer_->probe(preset, dirs);
    EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().message);
    if (!out.ok()) return std::vector<Rgb>(dirs.size());
    return out.value();
  }
  static Rgb probe1(const Preset& preset, Dir3 d) { return probe(preset, {d})[0]; }

  // One export face as size x size linear RGB triples, rows from the top.
  static std::vector<float> face(const Preset& preset, std::uint32_t f, std::uint32_t size,
                                 std::uint32_t samples = 1) {
    auto started = renderer_->start_face(preset, f, size, samples, 1);
    EXPECT_TRUE(started.ok());
    if (!started.ok()) return {};
    FaceReadback readback = std::move(started.value());
    for (int tries = 0; tries < 1000; ++tries) {
      auto out = readback.poll();
      if (out.state == FaceReadback::State::ready) return out.pixels;
      EXPECT_NE(out.state, FaceReadback::State::failed) << out.error;
      if (out.state == FaceReadback::State::failed) return {};
      auto waited = renderer_->device().wait(renderer_->device().last_serial());
      EXPECT_TRUE(waited.ok());
    }
    ADD_FAILURE() << "the face never came back";
    return {};
  }
};

// Pixel (x, y) of a size x size face of RGB triples.
inline Rgb pixel(const std::vector<float>& img, std::uint32_t size, std::uint32_t x, std::uint32_t y) {
  std::size_t i = (std::size_t(y) * size + x) * 3;
  return {img[i], img[i + 1], img[i + 2]};
}

// The worst colour step inside the faces and across their twelve edges: for every
// edge pixel, its neighbour one step in, and the pixel whose middle is nearest the
// direction one pixel further out, found on the face it falls on. Faces that meet
// without a seam change across an edge no more than between neighbouring pixels.
struct SeamSteps {
  float within = 0;
  float across = 0;
};
inline SeamSteps seam_steps(const std::vector<std::vector<float>>& faces, std::uint32_t n) {
  auto lum = [](Rgb c) { return c[0] + c[1] + c[2]; };
  SeamSteps out;
  for (int f = 0; f < 6; ++f) {
    for (std::uint32_t k = 0; k < n; ++k) {
      for (int side = 0; side < 4; ++side) {
        std::uint32_t x = side == 0 ? 0 : side == 1 ? n - 1 : k;
        std::uint32_t y = side == 2 ? 0 : side == 3 ? n - 1 : k;
        int dx = side == 0 ? -1 : side == 1 ? 1 : 0, dy = side == 2 ? -1 : side == 3 ? 1 : 0;
        Rgb here = pixel(faces[f], n, x, y);
        out.within = std::max(out.within, std::abs(lum(here) - lum(pixel(faces[f], n, x - dx, y - dy))));
        double s = (x + 0.5 + dx) / n * 2 - 1, t = (y + 0.5 + dy) / n * 2 - 1;
        Dir3 d = face_point(f, s, t);
        int g2;
        double u, v;
        double ax = std::abs(d[0]), ay = std::abs(d[1]), az = std::abs(d[2]);
        if (ax >= ay && ax >= az) {
          g2 = d[0] > 0 ? 0 : 1;
          u = (d[0] > 0 ? -d[2] : d[2]) / ax;
          v = -d[1] / ax;
        } else if (ay >= az) {
          g2 = d[1] > 0 ? 2 : 3;
          u = d[0] / ay;
          v = (d[1] > 0 ? d[2] : -d[2]) / ay;
        } else {
          g2 = d[2] > 0 ? 4 : 5;
          u = (d[2] > 0 ? d[0] : -d[0]) / az;
          v = -d[1] / az;
        }
        auto px = std::uint32_t(std::clamp((u * 0.5 + 0.5) * n, 0.0, n - 1.0));
        auto py = std::uint32_t(std::clamp((v * 0.5 + 0.5) * n, 0.0, n - 1.0));
        out.across = std::max(out.across, std::abs(lum(here) - lum(pixel(faces[g2], n, px, py))));
      }
    }
  }
  return out;
}

}  // namespace nimbrell::gpu::test
