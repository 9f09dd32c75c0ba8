// The cube map's faces on the CPU, as the sky shader has them
// (gpu/shaders/cube_faces.glsl): the direction through a face's image and where
// a direction lands, ties and all. For the light module's tables and lookups.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace nimbrell::light {

// The direction through face `face`'s image (+X, -X, +Y, -Y, +Z, -Z; above 5 as
// 5) at (s, t), s from -1 (left) to 1 (right), t from -1 (top) to 1 (bottom);
// not normalised.
template <typename T>
std::array<T, 3> face_dir(std::uint32_t face, T s, T t) {
  switch (face) {
    case 0: return {1, -t, -s};
    case 1: return {-1, -t, s};
    case 2: return {s, 1, t};
    case 3: return {s, -1, -t};
    case 4: return {s, -t, 1};
    default: return {-s, -t, -1};
  }
}

// Where a direction lands: the face and (u, v) from 0 to 1 from the face
// image's top left. The major axis wins ties toward X over Y and Z, and toward Y
// over Z. d must not be zero.
struct FacePos {
  std::uint32_t face;
  float u, v;
};
inline FacePos face_of(const std::array<float, 3>& d) {
  const float ax = std::abs(d[0]), ay = std::abs(d[1]), az = std::abs(d[2]);
  float m, s, t;
  std::uint32_t face;
  if (ax >= ay && ax >= az) {
    m = ax;
    if (d[0] > 0) { face = 0; s = -d[2]; t = -d[1]; }
    else          { face = 1; s = d[2];  t = -d[1]; }
  } else if (ay >= az) {
    m = ay;
    if (d[1] > 0) { face = 2; s = d[0]; t = d[2]; }
    else          { face = 3; s = d[0]; t = -d[2]; }
  } else {
    m = az;
    if (d[2] > 0) { face = 4; s = d[0];  t = -d[1]; }
    else          { face = 5; s = -d[0]; t = -d[1]; }
  }
  return {face, s / m * 0.5f + 0.5f, t / m * 0.5f + 0.5f};
}

}  // namespace nimbrell::light
