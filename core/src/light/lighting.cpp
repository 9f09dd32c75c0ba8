/*
 * Derives a preset's light data by drawing the sky as a small cube and reducing it to nine
 * coefficients. sky_lighting runs project at one fixed size, or at doubling sizes until sh9_change
 * says the result has settled. For each face, project draws into one shared scratch image,
 * dispatches the shader over it and waits before the next face reuses that image. Each workgroup
 * leaves a partial sum in a host-readable buffer, which the CPU adds up after the sixth face. The
 * radiance is then scaled to irradiance, and lighting_json writes the finished Lighting as text.
 */
#include "light/lighting.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

#include "gpu/pack.h"
#include "light/sh9_constants.h"
#include "spirv/sh9_main.h"

namespace nimbrell::light {
namespace {

constexpr std::uint32_t kSlot = 256;  // a uniform block's slot: the largest offset alignment

// Copied byte for byte into a uniform block, so the order of these four 32-bit words has to match
// the shader's block. first_partial is the index of the face's first workgroup sum.
struct Projection {
  std::uint32_t face, size, first_partial, unused;
};

// The numbers pair with the entries of `resources` in project: 0 is the face image, 1 the face's
// uniform block, 2 the partial sums.
constexpr gpu::Binding kBindings[] = {
    {0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE},
    {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER},
    {2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
};

// Rounds up, so that a partly filled group still covers the edge texels: a size of 32 gives 4
// groups, 33 gives 5.
std::uint32_t groups(std::uint32_t size) { return (size + SH9_GROUP - 1) / SH9_GROUP; }

}  // namespace

std::optional<Sun> first_sun(const kesp::Preset& preset) {
  const std::size_t n = std::min<std::size_t>(preset.layers.size(), LAYER_SLOTS);
  bool any = false;
  for (std::size_t i = 0; i < n && !any; ++i) {
    any = !preset.layers[i].hidden && std::holds_alternative<kesp::Sun>(preset.layers[i].body.value);
  }
  if (!any) return std::nullopt;
  // The scene's sun is what the shader lights with, in the sky's own space; the
  // turn's columns carry a world direction into that space (d_sky = Σ w_i turn_i),
  // so the world direction is their transpose applied to it.
  const gpu::Scene scene = gpu::scene(preset);
  const auto turn = gpu::turn_columns(preset.turn);
  const gpu::vec4 s = scene.sun_dir;
  std::array<double, 3> world{};
  for (int i = 0; i < 3; ++i) {
    // Component i is the dot product of turn's column i with s, which is the transpose applied
    // without building it.
    world[i] = double{turn[i].x} * s.x + double{turn[i].y} * s.y + double{turn[i].z} * s.z;
  }
  // turn and sun_dir hold floats, so the length is taken again in double to make the result a unit
  // vector.
  const double len = std::sqrt(world[0] * world[0] + world[1] * world[1] + world[2] * world[2]);
  for (double& c : world) c /= len;
  return Sun{world, {scene.sun_light.x, scene.sun_light.y, scene.sun_light.z}};
}

namespace {

// The radiance's nine coefficients L_i (R, G, B) of the cube drawn at `size`.
gpu::GpuResult<Sh9> project(gpu::Renderer& renderer, const kesp::Preset& preset,
                            std::uint32_t size, const LightingSettings& settings) {
  gpu::Device& d = renderer.device();
  // At size 32 this is 4 * 4 = 16 sums a face, so face f starts at sum 16 f and the cube has 96.
  const std::uint32_t per_face = groups(size) * groups(size);

  auto pipeline = d.compute_pipeline("sh9_main", sh9_main_spv, kBindings);
  if (!pipeline) return pipeline.error();
  // All six blocks are written up front, one slot apart; each dispatch then binds its own at f *
  // kSlot, which meets the offset alignment that a uniform buffer needs.
  std::vector<std::byte> blocks(6 * kSlot);
  for (std::uint32_t f = 0; f < 6; ++f) {
    const Projection p{f, size, f * per_face, 0};
    std::memcpy(blocks.data() + f * kSlot, &p, sizeof p);
  }
  auto projection = d.buffer("sh9 projection", blocks.size(), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                             gpu::Memory::upload, blocks);
  if (!projection) return projection.error();
  // A vec4 takes 16 bytes: at size 32 the buffer is 6 * 16 * 10 * 16 = 15360 bytes.
  const VkDeviceSize partial_bytes = VkDeviceSize{6} * per_face * SH9_PARTIAL_VEC4S * 16;
  auto partials = d.buffer("sh9 partials", partial_bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                           gpu::Memory::readback);
  if (!partials) return partials.error();

  // Each face renders into the scratch's image by the export's own path, then
  // the projection reads it there before the next face overwrites it.
  gpu::FaceScratch scratch;
  for (std::uint32_t f = 0; f < 6; ++f) {
    auto face = renderer.start_face(preset, f, size, settings.samples, settings.march,
                                    renderer.device_band_budget(), &scratch);
    if (!face) return face.error();
    const gpu::Resource resources[] = {
        {0, &scratch.image()},
        {1, &projection.value(), VkDeviceSize{f} * kSlot, sizeof(Projection)},
        {2, &partials.value()},
    };
    auto set = d.descriptor_set("sh9", pipeline.value(), resources);
    if (!set) return set.error();
    auto commands = d.begin();
    if (!commands) return commands.error();
    gpu::Image* targets[] = {&scratch.image()};
    commands->dispatch(pipeline.value(), set.value(), targets, groups(size), groups(size));
    // The CPU reads the sums only after the sixth face, so the host barrier is recorded once, in
    // the last submission.
    if (f == 5) commands->compute_to_host();
    auto submitted = d.submit(std::move(commands.value()));
    if (!submitted) return submitted.error();
    // The wait has to come before the check below and before the next start_face, which draws into
    // the image this dispatch reads.
    auto waited = d.wait(submitted.value());
    if (!waited) return waited.error();
    // The face's own copy back came with it; its buffer serves the next face.
    if (face->check() != gpu::FaceReadback::State::ready) return gpu::Error{gpu::kFaceFailed};
    scratch.recycle(std::move(face.value()));
  }
  // Every submission has been waited for by now, so no dispatch still uses the pipeline.
  d.retire(std::move(pipeline.value()));

  // Has to precede the read: where the memory is not host-coherent, the CPU could otherwise see
  // stale bytes.
  partials->invalidate();
  const auto mapped = partials->mapped();
  std::vector<float> sums(mapped.size() / sizeof(float));
  std::memcpy(sums.data(), mapped.data(), sums.size() * sizeof(float));
  // Ten vec4 of four floats, the same layout as one workgroup's sum. At size 1024, 98304 floats
  // are added into each entry, enough for a float total to lose low digits.
  std::array<double, 10 * 4> total{};
  for (std::size_t g = 0; g < std::size_t{6} * per_face; ++g) {
    for (std::size_t k = 0; k < total.size(); ++k) total[k] += sums[g * total.size() + k];
  }

  Sh9 radiance{};
  for (int i = 0; i < 9; ++i) {
    // The index steps over each vec4's fourth float: coefficient 2's green is total[9].
    for (int c = 0; c < 3; ++c) radiance[i][c] = total[i * 4 + c];
  }
  return radiance;
}

// Leaves its input as it was, because sky_lighting still needs the radiance's constant term for
// the mean.
Sh9 irradiance_of(const Sh9& radiance) {
  const auto a = cosine_factors();
  Sh9 out{};
  for (int i = 0; i < 9; ++i) {
    for (int c = 0; c < 3; ++c) out[i][c] = a[i] * radiance[i][c];
  }
  return out;
}

}  // namespace

// With finer[0] = {2, 4, 1} and a largest difference of 0.02 the result is 0.02 / 4 = 0.005, which
// counts as settled.
double sh9_change(const Sh9& coarser, const Sh9& finer) {
  double most = 0, strongest = 0;
  for (int c = 0; c < 3; ++c) strongest = std::max(strongest, std::abs(finer[0][c]));
  for (int i = 0; i < 9; ++i) {
    for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(finer[i][c] - coarser[i][c]));
  }
  // Tested before the division, so two black skies give 0. A difference against a zero constant
  // term gives infinity instead, which keeps the doubling going.
  if (most == 0) return 0;
  return strongest > 0 ? most / strongest : std::numeric_limits<double>::infinity();
}

gpu::GpuResult<Lighting> sky_lighting(gpu::Renderer& renderer, const kesp::Preset& preset,
                                      const LightingSettings& settings) {
  Lighting out;
  out.sun = first_sun(preset);
  out.samples = settings.samples;
  out.size = settings.size != 0 ? settings.size : kFirstSize;
  auto radiance = project(renderer, preset, out.size, settings);
  if (!radiance) return radiance.error();
  out.irradiance = irradiance_of(radiance.value());
  Sh9 last_radiance = radiance.value();
  if (settings.size == 0) {
    // change is empty on the first pass, so at least one doubling runs. From 32 it takes at most
    // five to reach 1024, and the size is tested before it doubles, so it stops there.
    while (!out.change || (*out.change >= kSettled && out.size < kMostSize)) {
      out.size *= 2;
      auto finer = project(renderer, preset, out.size, settings);
      if (!finer) return finer.error();
      const Sh9 irradiance = irradiance_of(finer.value());
      out.change = sh9_change(out.irradiance, irradiance);
      // Replaced only after the comparison; size, irradiance and last_radiance then all come from
      // the same draw.
      out.irradiance = irradiance;
      last_radiance = finer.value();
    }
  }
  // Taken from the radiance, since the irradiance's constant term carries an extra factor π.
  for (int c = 0; c < 3; ++c) out.mean[c] = last_radiance[0][c] / (4 * std::numbers::pi * SH_C0);
  return out;
}

namespace {

void number(std::string& out, double v) {
  char text[32];
  // JSON has no infinity or NaN, so those are written as 0, and adding 0.0 turns -0 into 0. Nine
  // digits with sign and exponent, such as -1.23456789e-100, fit the buffer easily.
  std::snprintf(text, sizeof text, "%.9g", std::isfinite(v) ? v + 0.0 : 0.0);
  out += text;
}

void triple(std::string& out, const std::array<double, 3>& v) {
  out += '[';
  for (int i = 0; i < 3; ++i) {
    if (i) out += ", ";
    number(out, v[i]);
  }
  out += ']';
}

}  // namespace

std::string lighting_json(const Lighting& l) {
  std::string out = "{\n  \"sun\": ";
  if (l.sun) {
    out += "{\"direction\": ";
    triple(out, l.sun->direction);
    out += ", \"color\": ";
    triple(out, l.sun->light);
    out += "}";
  } else {
    out += "null";
  }
  out += ",\n  \"irradiance_sh9\": [\n";
  for (int i = 0; i < 9; ++i) {
    out += "    ";
    triple(out, l.irradiance[i]);
    // JSON allows no comma after the last element.
    out += i < 8 ? ",\n" : "\n";
  }
  out += "  ],\n  \"mean_color\": ";
  triple(out, l.mean);
  out += ",\n  \"face_size\": " + std::to_string(l.size);
  out += ",\n  \"samples\": " + std::to_string(l.samples);
  out += ",\n  \"change\": ";
  if (l.change) {
    number(out, *l.change);
  } else {
    out += "null";
  }
  out += "\n}\n";
  return out;
}

}  // namespace nimbrell::light
