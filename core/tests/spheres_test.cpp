// The lit spheres shaded on the CPU from maps whose answer is known: a uniform
// sky, a sky bright above, a cube coloured by face (which way the mirror looks),
// and levels of one value each (how roughness picks between them).
#include "light/spheres.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "gpu_fixture.h"
#include "strip/strip.h"

namespace {

namespace light = nimbrell::light;
using Rgb = std::array<float, 3>;
using Fill = std::function<Rgb(std::uint32_t face, Rgb dir)>;

constexpr float kPi = 3.14159265358979f;

// The direction through a face's texel centre.
Rgb texel_dir(std::uint32_t face, std::uint32_t x, std::uint32_t y, std::uint32_t size) {
  const Rgb d = nimbrell::gpu::test::face_uv(static_cast<int>(face), (x + 0.5) / size, (y + 0.5) / size);
  const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  return {d[0] / l, d[1] / l, d[2] / l};
}

light::CubeHalves cube(std::uint32_t size, const Fill& fill) {
  light::CubeHalves out;
  out.size = size;
  out.halves.resize(std::size_t{18} * size * size);
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t f = 0; f < 6; ++f) {
      for (std::uint32_t x = 0; x < size; ++x) {
        const Rgb c = fill(f, texel_dir(f, x, y, size));
        for (int ch = 0; ch < 3; ++ch) {
          out.halves[((std::size_t{y} * 6 * size) + f * size + x) * 3 + ch] =
              nimbrell::strip::half_from_float(c[ch]);
        }
      }
    }
  }
  return out;
}

// Specular levels of 16 down to 2 (four levels) and an 8-texel irradiance cube.
light::IblMaps maps(const Fill& specular, const Fill& irradiance) {
  light::IblMaps out;
  for (std::uint32_t size = 16; size >= 2; size /= 2) out.specular.push_back(cube(size, specular));
  out.irradiance = cube(8, irradiance);
  return out;
}

const light::SpheresLayout kLayout{.diameter = 24, .gap = 4, .below = 6};

Rgb pixel(const light::SpheresImage& image, float x, float y) {
  const std::size_t at = (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2]};
}

// A point of sphere i at (dx, dy) radii from its centre, dy up.
Rgb on_sphere(const light::SpheresImage& image, std::size_t i, float dx, float dy) {
  const auto [cx, cy] = kLayout.centre(i);
  const float r = kLayout.diameter / 2.0f;
  return pixel(image, cx + dx * r, cy - dy * r);
}

float luminance(const Rgb& c) { return c[0] + c[1] + c[2]; }

struct View {
  float yaw, pitch;
};
const View kViews[] = {{0, 0}, {90, 0}, {-135, 0}, {30, 40}, {0, -40}, {170, 80}};

TEST(LitSpheres, AUniformSkyShadesEveryDiscToItsTermAndLeavesTheBacking) {
  const Rgb c{0.25f, 0.5f, 2.0f};
  // The irradiance of a uniform sky: π c toward every normal.
  const light::IblMaps uniform = maps([&](auto, auto) { return c; },
                                      [&](auto, auto) { return Rgb{kPi * c[0], kPi * c[1], kPi * c[2]}; });
  for (const View& view : kViews) {
    SCOPED_TRACE("yaw " + std::to_string(view.yaw) + " pitch " + std::to_string(view.pitch));
    const light::SpheresImage image = light::shade_spheres(uniform, kLayout, view.yaw, view.pitch);
    ASSERT_EQ(image.width, 5u * 24 + 6 * 4);
    ASSERT_EQ(image.height, 24u + 2 * 4 + 6);
    ASSERT_EQ(image.rgba.size(), std::size_t{4} * image.width * image.height);
    int inside = 0;
    for (std::uint32_t y = 0; y < image.height; ++y) {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        const float* p = &image.rgba[(std::size_t{y} * image.width + x) * 4];
        ASSERT_EQ(p[3], 1.0f);
        float nearest = 1e9f;
        std::size_t which = 0;
        for (std::size_t i = 0; i < light::kSpheres.size(); ++i) {
          const auto [cx, cy] = kLayout.centre(i);
          const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
          if (d < nearest) nearest = d, which = i;
        }
        const float radius = kLayout.diameter / 2.0f;
        if (nearest > radius + 1) {
          for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(p[ch], kLayout.backing[ch]) << x << "," << y;
        } else if (nearest < radius - 1) {
          ++inside;
          const light::SphereMaterial& sphere = light::kSpheres[which];
          const float scale = sphere.diffuse ? sphere.albedo : 1.0f;
          for (int ch = 0; ch < 3; ++ch) {
            ASSERT_NEAR(p[ch], scale * c[ch], 1e-3f * c[ch]) << sphere.caption << " at " << x << "," << y;
          }
        }
      }
    }
    EXPECT_GT(inside, 5 * 300);  // about π 11² pixels each
  }
}

TEST(LitSpheres, ASkyBrightAboveLightsTheTopsMoreThanTheBottoms) {
  const Fill above = [](auto, Rgb d) { return Rgb{0.5f + 0.4f * d[1], 0.5f + 0.4f * d[1], 0.5f}; };
  const light::IblMaps sky = maps(above, [&](auto f, Rgb d) {
    Rgb e = above(f, d);
    for (float& v : e) v *= kPi;
    return e;
  });
  for (const View& view : kViews) {
    SCOPED_TRACE("yaw " + std::to_string(view.yaw) + " pitch " + std::to_string(view.pitch));
    const light::SpheresImage image = light::shade_spheres(sky, kLayout, view.yaw, view.pitch);
    for (std::size_t i = 0; i < light::kSpheres.size(); ++i) {
      EXPECT_GT(luminance(on_sphere(image, i, 0, 0.7f)), luminance(on_sphere(image, i, 0, -0.7f)) + 0.05f)
          << light::kSpheres[i].caption;
    }
  }
}

// Each face its own value: the mirror's middle shows what lies behind the camera,
// its right side what lies to the camera's right, so a face swapped or a picture
// mirrored shows.
TEST(LitSpheres, TheMirrorShowsWhatLiesBehindAndBesideTheCamera) {
  const Fill by_face = [](std::uint32_t face, auto) { return Rgb{float(face), 0, 0}; };
  const light::IblMaps faces = maps(by_face, by_face);
  const std::size_t mirror = light::kSpheres.size() - 1;
  ASSERT_EQ(light::kSpheres[mirror].roughness, 0.0f);
  struct Case {
    float yaw, pitch;
    int behind, right;  // faces: +X, -X, +Y, -Y, +Z, -Z
  };
  const Case cases[] = {
      {0, 0, 5, 0},     // looking along +Z, +X to the right
      {90, 0, 1, 5},    // along +X, -Z to the right
      {-90, 0, 0, 4},   // along -X, +Z to the right
      {180, 0, 4, 1},   // along -Z, -X to the right
      {0, 60, 3, 0},    // up: behind is below
      {0, -60, 2, 0},   // down: behind is above
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("yaw " + std::to_string(c.yaw) + " pitch " + std::to_string(c.pitch));
    const light::SpheresImage image = light::shade_spheres(faces, kLayout, c.yaw, c.pitch);
    EXPECT_EQ(on_sphere(image, mirror, 0, 0)[0], float(c.behind));
    EXPECT_EQ(on_sphere(image, mirror, 0.7f, 0)[0], float(c.right));
  }
}

// Level i of four holds the value i: a metal of roughness r lies at r × 3, between
// the two levels round it.
TEST(LitSpheres, RoughnessInterpolatesBetweenTheLevelsRoundIt) {
  light::IblMaps levels;
  for (std::uint32_t i = 0, size = 16; size >= 2; ++i, size /= 2) {
    levels.specular.push_back(cube(size, [i](auto, auto) { return Rgb{float(i), float(i), float(i)}; }));
  }
  levels.irradiance = cube(4, [](auto, auto) { return Rgb{1, 1, 1}; });
  const light::SpheresImage image = light::shade_spheres(levels, kLayout, 20, 10);
  for (std::size_t i = 0; i < light::kSpheres.size(); ++i) {
    const light::SphereMaterial& sphere = light::kSpheres[i];
    if (sphere.diffuse) continue;
    EXPECT_NEAR(on_sphere(image, i, 0.3f, 0.2f)[1], 3 * sphere.roughness, 1e-5) << sphere.caption;
  }
}

// Bilinear between texel centres; past a face's outer centres the texels of the
// next face join in, so the two sides of an edge agree.
TEST(LitSpheres, TheCubeIsSampledBilinearlyAndWithoutASeam) {
  // +Z's texels hold their column, 0 to 3; every other face 100.
  const std::uint32_t size = 4;
  light::CubeHalves ramp = cube(size, [](std::uint32_t face, Rgb d) {
    if (face != 4) return Rgb{100, 100, 100};
    const float column = std::round((d[0] / d[2] * 0.5f + 0.5f) * size - 0.5f);
    return Rgb{column, 0, 0};
  });
  struct Case {
    float s;  // across +Z, -1 at its left edge to 1 at its right
    float expected;
  };
  const Case cases[] = {{-0.75f, 0},   {-0.5f, 0.5f},  {0, 1.5f}, {0.125f, 1.75f},
                        {0.75f, 3},    {0.95f, 41.8f}, {-0.99f, 48}};
  for (const Case& c : cases) {
    EXPECT_NEAR(light::sample_cube(ramp, {c.s, 0.1f, 1})[0], c.expected, 1e-3) << "at " << c.s;
  }
  // Either side of the edge between +Z and +X.
  const float z_side = light::sample_cube(ramp, {0.999f, 0.1f, 1})[0];
  const float x_side = light::sample_cube(ramp, {1, 0.1f, 0.999f})[0];
  EXPECT_NEAR(z_side, 51.5f, 0.5f);
  EXPECT_NEAR(z_side, x_side, 1);
  EXPECT_EQ(light::sample_cube(light::CubeHalves{}, {0, 0, 1})[0], 0.0f);
}

}  // namespace
