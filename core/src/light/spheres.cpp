/*
 * Paints a row of lit spheres into a float image on the CPU by looking light up in cube maps.
 * SphereLight decodes the maps once; shade_spheres then finds the surface normal at each pixel of
 * a disc and asks for the irradiance there, or for the specular colour along the reflected view.
 * These lookups and sample_cube all end in the same bilinear `sample`, which is handed a function
 * that fetches one float. SpheresLayout supplies the image size and the disc centres that the
 * shading relies on.
 */
#include "light/spheres.h"

#include <algorithm>
#include <cmath>

#include "base/half.h"
#include "gpu/scene_upload.h"
#include "light/cube_faces.h"

namespace nimbrell::light {
namespace {

using Rgb = std::array<float, 3>;
using Vec = std::array<float, 3>;

float dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec of(const gpu::vec4& v) { return {v.x, v.y, v.z}; }

// Bilinear between the four texel centres round `d` of a cube `side` texels a
// face, laid out as CubeHalves; `value(i)` is the float at index i.
template <typename Value>
Rgb sample(std::uint32_t side, const Vec& d, const Value& value) {
  // Signed, because the neighbours of an edge texel can have index -1.
  const auto size = static_cast<std::int32_t>(side);
  const FacePos at = face_of(d);
  // The six faces lie side by side, so a row of the strip is 6 * side texels long. With side 4,
  // texel (1, 2) of face 3 starts at float (2 * 24 + 3 * 4 + 1) * 3 = 183.
  const std::size_t row = std::size_t{6} * side;
  // Texel (i, j) of the face; one just past its edge is the texel of the next
  // face that the direction through its centre lands on, so the faces meet
  // without a seam.
  auto texel = [&](std::int32_t i, std::int32_t j) {
    std::uint32_t face = at.face;
    if (i < 0 || j < 0 || i >= size || j >= size) {
      // The outside texel's centre in the face's -1 to 1 coordinates: with size 4, i = -1 gives s
      // = -1.25, just past the edge.
      const float s = (static_cast<float>(i) + 0.5f) / static_cast<float>(size) * 2 - 1;
      const float t = (static_cast<float>(j) + 0.5f) / static_cast<float>(size) * 2 - 1;
      const FacePos next = face_of(face_dir<float>(at.face, s, t));
      face = next.face;
      // The clamp matters when next.u is exactly 1, which would give the index `size`.
      i = std::clamp(static_cast<std::int32_t>(next.u * static_cast<float>(size)), 0, size - 1);
      j = std::clamp(static_cast<std::int32_t>(next.v * static_cast<float>(size)), 0, size - 1);
    }
    const std::size_t first =
        (static_cast<std::size_t>(j) * row + std::size_t{face} * side + static_cast<std::size_t>(i)) * 3;
    return Rgb{value(first), value(first + 1), value(first + 2)};
  };
  // Texel centres at (i + 0.5) / size.
  const float x = std::clamp(at.u, 0.0f, 1.0f) * static_cast<float>(size) - 0.5f;
  const float y = std::clamp(at.v, 0.0f, 1.0f) * static_cast<float>(size) - 0.5f;
  // x can be as low as -0.5. floor gives -1 there and a weight of 0.5, where a plain cast would
  // give 0 and a negative weight.
  const float x_floor = std::floor(x), y_floor = std::floor(y);
  const auto x0 = static_cast<std::int32_t>(x_floor), y0 = static_cast<std::int32_t>(y_floor);
  const float fx = x - x_floor, fy = y - y_floor;
  Rgb out;
  // Never true for a cube of side 1, whose lookups all take the path through texel.
  if (x0 >= 0 && y0 >= 0 && x0 + 1 < size && y0 + 1 < size) {
    // Most lookups: all four inside the face, a row of the strip apart.
    const std::size_t first =
        (static_cast<std::size_t>(y0) * row + std::size_t{at.face} * side + static_cast<std::size_t>(x0)) * 3;
    const std::size_t below = first + row * 3;
    for (std::size_t ch = 0; ch < 3; ++ch) {
      const float top = value(first + ch) + (value(first + 3 + ch) - value(first + ch)) * fx;
      const float bottom = value(below + ch) + (value(below + 3 + ch) - value(below + ch)) * fx;
      out[ch] = top + (bottom - top) * fy;
    }
    return out;
  }
  // The same blend, with each texel resolved on its own: at a corner of the face, three of the
  // four lie outside it.
  const Rgb a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1), e = texel(x0 + 1, y0 + 1);
  for (int ch = 0; ch < 3; ++ch) {
    const float top = a[ch] + (b[ch] - a[ch]) * fx;
    const float bottom = c[ch] + (e[ch] - c[ch]) * fx;
    out[ch] = top + (bottom - top) * fy;
  }
  return out;
}

}  // namespace

std::uint32_t SpheresLayout::width() const {
  // n spheres have n + 1 gaps: by default 5 * 48 + 6 * 8 = 288. A diameter of 0 counts as 1 here,
  // in height, in centre and in shade_spheres, and these have to agree.
  const auto n = static_cast<std::uint32_t>(kSpheres.size());
  return n * std::max(diameter, 1u) + (n + 1) * gap;
}

std::uint32_t SpheresLayout::height() const { return std::max(diameter, 1u) + 2 * gap + below; }

std::array<float, 2> SpheresLayout::centre(std::size_t i) const {
  const float d = static_cast<float>(std::max(diameter, 1u));
  const float g = static_cast<float>(gap);
  // By default sphere 1 is centred at 8 + 56 + 24 = 88 across and 8 + 24 = 32 down.
  return {g + static_cast<float>(i) * (d + g) + d / 2, g + d / 2};
}

SphereLight::Cube::Cube(const CubeHalves& cube) {
  // 18 is six faces times three channels. A cube with too few halves keeps size 0, which the
  // lookup answers with black instead of reading past the end.
  if (cube.halves.size() < std::size_t{18} * cube.size * cube.size) return;
  size = cube.size;
  texels.resize(std::size_t{18} * size * size);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = float_from_half(cube.halves[i]);
}

Rgb SphereLight::Cube::operator()(const Vec& d) const {
  if (size == 0) return {0, 0, 0};
  return sample(size, d, [&](std::size_t i) { return texels[i]; });
}

// levels_ and roughness_ grow together, so an index means the same level in both.
SphereLight::SphereLight(const IblMaps& maps) : irradiance_(maps.irradiance) {
  for (std::size_t i = 0; i < maps.specular.size(); ++i) {
    levels_.emplace_back(maps.specular[i]);
    roughness_.push_back(static_cast<float>(level_roughness(i, maps.specular.size())));
  }
}

Rgb SphereLight::specular(const Vec& r, float roughness) const {
  const std::size_t n = levels_.size();
  if (n == 0) return {0, 0, 0};
  // Finds the last level no rougher than the request, which relies on roughness_ rising from level
  // to level. With levels at 0, 0.5 and 1, a request of 0.75 stops at level 1 and gives t = 0.5.
  std::size_t below = 0;
  while (below + 1 < n && roughness_[below + 1] <= roughness) ++below;
  if (below + 1 == n) return levels_[below](r);
  const float span = roughness_[below + 1] - roughness_[below];
  // A request below the first level's roughness clamps to 0 and takes level 0 alone.
  const float t = span > 0 ? std::clamp((roughness - roughness_[below]) / span, 0.0f, 1.0f) : 0;
  Rgb a = levels_[below](r);
  if (t == 0) return a;
  const Rgb b = levels_[below + 1](r);
  for (int c = 0; c < 3; ++c) a[c] += (b[c] - a[c]) * t;
  return a;
}

Rgb SphereLight::irradiance(const Vec& n) const { return irradiance_(n); }

Rgb sample_cube(const CubeHalves& cube, Vec d) {
  // The same size rule as Cube's constructor. Here the halves are decoded at each lookup, so many
  // lookups in one cube cost less through SphereLight.
  if (cube.size == 0 || cube.halves.size() < std::size_t{18} * cube.size * cube.size) return {0, 0, 0};
  return sample(cube.size, d, [&](std::size_t i) { return float_from_half(cube.halves[i]); });
}

// Decodes all the maps on each call; to turn the view over the same maps, keep a SphereLight and
// use the other overload.
SpheresImage shade_spheres(const IblMaps& maps, const SpheresLayout& layout, float yaw,
                           float pitch) {
  return shade_spheres(SphereLight(maps), layout, yaw, pitch);
}

SpheresImage shade_spheres(const SphereLight& light, const SpheresLayout& layout, float yaw,
                           float pitch) {
  SpheresImage image;
  image.width = layout.width();
  image.height = layout.height();
  image.rgba.resize(std::size_t{4} * image.width * image.height);
  // The backing goes in first because the discs' edges blend over whatever the pixel already
  // holds.
  for (std::size_t p = 0; p < image.rgba.size(); p += 4) {
    std::copy(layout.backing.begin(), layout.backing.end(), image.rgba.begin() + p);
    image.rgba[p + 3] = 1;
  }
  const gpu::Aim camera = gpu::aim(yaw, pitch);
  const Vec right = of(camera.right), up = of(camera.up), forward = of(camera.forward);
  const Vec view{-forward[0], -forward[1], -forward[2]};  // toward the camera
  const float radius = static_cast<float>(std::max(layout.diameter, 1u)) / 2;

  for (std::size_t s = 0; s < kSpheres.size(); ++s) {
    const SphereMaterial& sphere = kSpheres[s];
    const auto [cx, cy] = layout.centre(s);
    // The box reaches a pixel past the disc to take in its soft rim. The lower bound is clamped
    // before the cast, since converting a negative float to an unsigned integer is undefined.
    const auto x_begin = static_cast<std::uint32_t>(std::max(cx - radius - 1, 0.0f));
    const auto y_begin = static_cast<std::uint32_t>(std::max(cy - radius - 1, 0.0f));
    const std::uint32_t x_end = std::min(image.width, static_cast<std::uint32_t>(cx + radius + 1));
    const std::uint32_t y_end = std::min(image.height, static_cast<std::uint32_t>(cy + radius + 1));
    for (std::uint32_t py = y_begin; py < y_end; ++py) {
      for (std::uint32_t px = x_begin; px < x_end; ++px) {
        // The disc's edge blends by the share of the pixel inside it, taken from
        // the distance of the pixel's centre to the circle.
        float dx = (static_cast<float>(px) + 0.5f - cx) / radius;
        float dy = (cy - static_cast<float>(py) - 0.5f) / radius;  // up the image
        const float distance = std::sqrt(dx * dx + dy * dy);
        // A centre on the circle gives 0.5; half a pixel further in gives 1, half a pixel further
        // out 0.
        const float cover = std::clamp((1 - distance) * radius + 0.5f, 0.0f, 1.0f);
        if (cover <= 0) continue;
        if (distance > 1) {  // a rim pixel: shaded at the rim
          dx /= distance;
          dy /= distance;
        }
        // For a rescaled rim pixel the difference can round to just below 0, and max keeps the
        // root real.
        const float dz = std::sqrt(std::max(1 - dx * dx - dy * dy, 0.0f));
        Vec n;
        for (int c = 0; c < 3; ++c) n[c] = dx * right[c] + dy * up[c] + dz * view[c];
        Rgb colour;
        if (sphere.diffuse) {
          colour = light.irradiance(n);
          for (float& v : colour) v *= sphere.albedo * kIrradianceToRadiance;
        } else {
          const float nv = dot(n, view);
          Vec r;
          // The view mirrored about n: at the disc's centre r is the view itself, at the rim,
          // where nv is 0, it points directly away from the camera.
          for (int c = 0; c < 3; ++c) r[c] = 2 * nv * n[c] - view[c];
          colour = light.specular(r, sphere.roughness);
        }
        float* pixel = &image.rgba[(std::size_t{py} * image.width + px) * 4];
        // Alpha is left out of the blend and stays 1.
        for (int c = 0; c < 3; ++c) pixel[c] += (colour[c] - pixel[c]) * cover;
      }
    }
  }
  return image;
}

}  // namespace nimbrell::light
