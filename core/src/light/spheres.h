// Lit spheres: a row of spheres, a white diffuse one and metals from rough to
// smooth, shaded on the CPU from the image-based lighting's maps, so a user
// judges a sky's light by the things it lights.
//
// Each pixel is the split-sum's two terms, with no Fresnel and no shadowing (a
// mirror-like metal of reflectance 1, a Lambertian white):
//   metal:   the prefiltered cube toward the reflection R = 2 (n·v) n − v, at the
//            sphere's roughness, interpolated between the two levels round it and
//            bilinearly between texels (across face edges too);
//   diffuse: albedo × irradiance(n) × kIrradianceToRadiance.
// The spheres are seen by the preview's camera (yaw, pitch as the sky shader's
// look mode takes them), far away and small: v = −forward at every pixel.
#pragma once

#include <array>
#include <cstdint>
#include <numbers>
#include <vector>

#include "light/ibl.h"

namespace nimbrell::light {

// The irradiance cube holds E(n), the cosine-weighted integral of the radiance
// over the hemisphere round n (a uniform sky of radiance c gives π c); a
// Lambertian surface of albedo a sends a × E / π back toward every direction.
inline constexpr float kIrradianceToRadiance = 1.0f / std::numbers::pi_v<float>;

// One sphere of the row.
struct SphereMaterial {
  const char* caption;  // shown under the sphere
  bool diffuse;         // the white: lit by the irradiance; else a metal
  float roughness;      // a metal's, 0 (a mirror) to 1; α = roughness²
  float albedo;         // the white's reflectance, 0 to 1
};

// The row, left to right: from rough to smooth.
inline constexpr std::array<SphereMaterial, 5> kSpheres = {{
    {"diffuse", true, 1.0f, 0.8f},
    {"1", false, 1.0f, 0},
    {"0.5", false, 0.5f, 0},
    {"0.25", false, 0.25f, 0},
    {"0", false, 0.0f, 0},
}};

// Where the spheres lie in the image, in pixels: a gap round the row and between
// the spheres, and `below` more rows under it (room for captions).
struct SpheresLayout {
  std::uint32_t diameter = 48;  // each sphere's, at least 1
  std::uint32_t gap = 8;
  std::uint32_t below = 0;
  std::array<float, 3> backing{0.01f, 0.01f, 0.012f};  // linear RGB round the discs

  std::uint32_t width() const;
  std::uint32_t height() const;
  // Sphere i's centre, in pixels from the image's top left.
  std::array<float, 2> centre(std::size_t i) const;
  bool operator==(const SpheresLayout&) const = default;
};

// Linear RGBA, four floats a pixel, rows from the top; the spheres are already
// over the backing (their edges blended by the share of the pixel they cover),
// and alpha is 1 everywhere.
struct SpheresImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> rgba;
};

// The maps as the shading reads them, every texel decoded to a float once: one
// bake is shaded again at each turn of the view.
class SphereLight {
 public:
  explicit SphereLight(const IblMaps& maps);
  // The prefiltered colour toward `r` (not zero) at `roughness`, between the two
  // levels round it; black without levels.
  std::array<float, 3> specular(const std::array<float, 3>& r, float roughness) const;
  // The irradiance toward `n` (not zero); black for an empty cube.
  std::array<float, 3> irradiance(const std::array<float, 3>& n) const;

 private:
  struct Cube {
    explicit Cube(const CubeHalves& cube);
    std::array<float, 3> operator()(const std::array<float, 3>& d) const;
    std::uint32_t size = 0;
    std::vector<float> texels;  // as CubeHalves lays them out
  };
  std::vector<Cube> levels_;
  std::vector<float> roughness_;  // level_roughness of each level
  Cube irradiance_;
};

// The row of kSpheres lit by `light` (or by `maps`), seen by the camera at (yaw,
// pitch) degrees. Maps without specular levels light nothing: the metals are
// black; an empty irradiance cube leaves the white black.
SpheresImage shade_spheres(const SphereLight& light, const SpheresLayout& layout, float yaw,
                           float pitch);
SpheresImage shade_spheres(const IblMaps& maps, const SpheresLayout& layout, float yaw,
                           float pitch);

// The cube's colour toward `d` (not zero, need not be unit): bilinear between
// the four texel centres round it, those past a face's edge taken from the
// face next to it, so there is no seam where faces meet.
std::array<float, 3> sample_cube(const CubeHalves& cube, std::array<float, 3> d);

}  // namespace nimbrell::light
