// What the atmosphere and ground tests share: the haze's closed form, which also
// reads the eye's height back from the sky, and small scenes built to make the
// shader's formulas exact (a flat land, an eye stood at a known height).
#pragma once

#include <algorithm>
#include <cmath>

#include "gpu_fixture.h"

namespace nimbrell::gpu::test {

// What a haze of `density` per kilometre, thinning by e every `height` metres,
// hides from an eye at `eye` metres looking toward d across the open sky (1e7 m).
inline double haze_amount(double density, double height, double eye, Dir3 d) {
  double base = density / 1000 * std::exp(-eye / height);
  double dy = d[1] / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  double od = std::abs(dy) > 1e-5 ? base * height / dy * (1 - std::exp(-1e7 * dy / height))
                                  : base * 1e7;
  return 1 - std::exp(-std::max(od, 0.0));
}

// A white haze without a glow toward the sun.
inline Haze white_haze(float density, float height) {
  Haze h;
  h.color = paint(0xffffff);
  h.density = density;
  h.height = height;
  h.sun = 0;
  return h;
}

// Land at most 1 m high over an 800 km tile, so level that its normal is up to a
// thousandth, coloured `low` all over and lit without grain, snow or rock.
inline Terrain flat_land(Paint low) {
  Terrain t;
  t.scale = 100000;
  t.height = 1;
  t.grain = 0;
  t.cliffs = 60;
  t.snowline = 1;
  t.ambient = 0.5f;
  t.low = low;
  t.high = low;
  return t;
}

// A terrain that stands the eye exactly `eye` metres above 0 (or the liquid): the
// basin at depth 1 brings the land under the eye to 0 whatever the heightmap.
inline Terrain eye_stand(float eye) {
  Terrain t = flat_land(paint(0x808080));
  t.basin_radius = 500;
  t.basin_depth = 1;
  t.eye = eye;
  return t;
}

inline double smoothstep(double a, double b, double x) {
  double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

}  // namespace nimbrell::gpu::test
