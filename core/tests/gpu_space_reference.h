// The noise and the stars of the sky shader worked out on the CPU, for the space
// kinds' tests: pcg3d, gnoise and fbm3 in single precision as the GPU runs them,
// and where each star of a stars layer lies and how bright it is.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gpu_fixture.h"

namespace nimbrell::gpu::test {

using U3 = std::array<std::uint32_t, 3>;
using F3 = std::array<float, 3>;

// pcg3d (Jarzynski and Olano 2020), wrapping 32-bit arithmetic.
inline U3 pcg3d(U3 v) {
  for (auto& x : v) x = x * 1664525u + 1013904223u;
  v[0] += v[1] * v[2];
  v[1] += v[2] * v[0];
  v[2] += v[0] * v[1];
  for (auto& x : v) x ^= x >> 16;
  v[0] += v[1] * v[2];
  v[1] += v[2] * v[0];
  v[2] += v[0] * v[1];
  return v;
}

inline float unit(std::uint32_t h) { return float(h & 0xffffu) / 65535.0f; }

inline F3 add(F3 a, F3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline F3 scale(F3 a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
inline float dot3(F3 a, F3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline F3 cross3(F3 a, F3 b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline F3 normalized(F3 a) { return scale(a, 1.0f / std::sqrt(dot3(a, a))); }
inline F3 xyz(vec4 v) { return {v.x, v.y, v.z}; }

// Perlin-style gradient noise, about -1 to 1, as noise.glsl computes it.
inline float gnoise(F3 q) {
  F3 i{std::floor(q[0]), std::floor(q[1]), std::floor(q[2])};
  F3 f{q[0] - i[0], q[1] - i[1], q[2] - i[2]};
  F3 u;
  for (int k = 0; k < 3; ++k) u[k] = f[k] * f[k] * f[k] * (f[k] * (f[k] * 6 - 15) + 10);
  auto corner = [&](int x, int y, int z) {
    U3 h = pcg3d({std::uint32_t(std::int32_t(i[0]) + x), std::uint32_t(std::int32_t(i[1]) + y),
                  std::uint32_t(std::int32_t(i[2]) + z)});
    F3 g;
    for (int k = 0; k < 3; ++k) g[k] = float(h[k] & 0xffffu) / 32767.5f - 1;
    return g[0] * (f[0] - x) + g[1] * (f[1] - y) + g[2] * (f[2] - z);
  };
  auto mix = [](float a, float b, float t) { return a + (b - a) * t; };
  float x00 = mix(corner(0, 0, 0), corner(1, 0, 0), u[0]);
  float x10 = mix(corner(0, 1, 0), corner(1, 1, 0), u[0]);
  float x01 = mix(corner(0, 0, 1), corner(1, 0, 1), u[0]);
  float x11 = mix(corner(0, 1, 1), corner(1, 1, 1), u[0]);
  return mix(mix(x00, x10, u[1]), mix(x01, x11, u[1]), u[2]);
}

// Fractal noise in 3-D, about -0.5 to 0.5.
inline float fbm3(F3 q, std::uint32_t octaves) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (std::uint32_t k = 0; k < octaves; ++k) {
    sum += gnoise(q) * amp;
    norm += amp;
    amp *= 0.5f;
    q = add(scale(q, 2.03f), {17.1f, -3.7f, 9.2f});
  }
  return sum / std::max(norm, 1e-5f);
}

inline Rgb mixed(Rgb a, Rgb b, double t) {
  return {float(a[0] + (b[0] - a[0]) * t), float(a[1] + (b[1] - a[1]) * t), float(a[2] + (b[2] - a[2]) * t)};
}

inline double smoothstep(double a, double b, double x) {
  double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// One star of a packed stars layer: its direction, its hash's brightness draw u
// (spikes above 1 - spikes x 0.02) and its flux u^6.
struct Star {
  Dir3 dir;
  float u = 0;
  float flux = 0;
};

// Every star of the packed stars record: the grid points in the shell one cell
// thick round the sphere of radius R.
inline std::vector<Star> stars_of(const Layer& l) {
  float radius = l.stops[STARS_SHAPE].x;
  auto seed = std::uint32_t(l.stops[STARS_SEED].x);
  U3 salt{seed, seed * 7u + 1u, seed * 13u + 2u};
  int reach = int(std::ceil(radius)) + 1;
  std::vector<Star> out;
  for (int z = -reach; z <= reach; ++z) {
    for (int y = -reach; y <= reach; ++y) {
      for (int x = -reach; x <= reach; ++x) {
        U3 h = pcg3d({std::uint32_t(x) ^ salt[0], std::uint32_t(y) ^ salt[1], std::uint32_t(z) ^ salt[2]});
        double px = x + unit(h[0]), py = y + unit(h[1]), pz = z + unit(h[2]);
        double len = std::sqrt(px * px + py * py + pz * pz);
        if (std::abs(len - radius) > 0.5) continue;
        U3 h2 = pcg3d(h);
        float u = unit(h2[0]);
        out.push_back({{float(px / len), float(py / len), float(pz / len)}, u, std::pow(u, 6.0f)});
      }
    }
  }
  return out;
}

inline double angle_between(Dir3 a, Dir3 b) {
  return std::atan2(std::sqrt(double(dot3(cross3(a, b), cross3(a, b)))), double(dot3(a, b)));
}

}  // namespace nimbrell::gpu::test
