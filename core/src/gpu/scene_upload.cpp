/*
 * Turns a preset and a shot into everything one draw uploads. The parts that depend on the preset
 * come first: packed layers, their kinds, terrain, palette and a parameter block from params(). A
 * switch on the picture then overwrites the block's view, info and extra members, and the march
 * members come last. Sizes and samples of 0 count as 1, while an unsuitable face number or
 * panorama shape ends in fail().
 */
#include "gpu/scene_upload.h"

#include <algorithm>
#include <cmath>

#include "base/fail.h"

namespace nimbrell::gpu {
namespace {

// The march's members for a fineness k (already limited to 1..64): the view
// ray's and the shadow ray's steps grow with it.
vec4 march_block(std::uint32_t k) {
  return {static_cast<float>(k), 3000.0f * k, 192.0f * k, 0};
}

// The camera's members of the block.
void set_camera(Params& block, float yaw, float pitch) {
  const Aim camera = aim(yaw, pitch);
  block.forward = camera.forward;
  block.right = camera.right;
  block.up = camera.up;
}

}  // namespace

Aim aim(float yaw, float pitch) {
  // The limit keeps cos(p) at about 0.017 or more, so right has a usable length to divide by. Yaw
  // 0 and pitch 0 give forward (0, 0, 1), right (1, 0, 0) and up (0, 1, 0).
  const float p = rad(std::clamp(pitch, -89.0f, 89.0f));
  const float q = rad(yaw);
  const vec4 forward{std::cos(p) * std::sin(q), std::sin(p), std::cos(p) * std::cos(q), 0};
  vec4 right{std::cos(p) * std::cos(q), 0, -std::cos(p) * std::sin(q), 0};
  const float length = std::max(std::hypot(right.x, right.z), 1e-12f);
  right.x /= length;
  right.z /= length;
  const vec4 up{forward.y * right.z - forward.z * right.y,
                forward.z * right.x - forward.x * right.z,
                forward.x * right.y - forward.y * right.x, 0};
  return {forward, right, up};
}

std::uint32_t march_fineness(std::uint32_t march) { return std::clamp<std::uint32_t>(march, 1, 64); }

SceneUpload scene_upload(const kesp::Preset& preset, const Shot& shot) {
  SceneUpload out;
  out.packed = pack(preset);
  out.kinds = kinds_present(out.packed);
  const Scene sc = scene(preset);
  if (sc.terrain) out.terrain = sc.gen;
  Crunched crunched = crunch(preset);
  out.params = params(preset, out.packed.count, sc, crunched.crunch);
  out.palette = std::move(crunched.palette);
  // Vulkan allows no buffer of size 0, so an empty palette still yields one default entry.
  if (out.palette.empty()) out.palette.push_back({});
  if (out.palette.size() > kMostPaletteColours) out.palette.resize(kMostPaletteColours);

  Params& block = out.params;
  const std::uint32_t ss = std::max<std::uint32_t>(shot.samples, 1);
  const std::uint32_t w = std::max<std::uint32_t>(shot.width, 1);
  const std::uint32_t h = std::max<std::uint32_t>(shot.height, 1);
  switch (shot.picture) {
    // Leaves before the march is set below, so the shot's march and size have no effect on a
    // probe.
    case Picture::probe:
      return out;
    case Picture::face:
      if (shot.face > 5) fail("a face from 0 to 5");
      // A face is 2 units wide: 512 pixels give 2 / 512 = 0.0039 a pixel. The shot's height is not
      // used.
      block.view = {0, 0, 2.0f / static_cast<float>(w), 0};
      block.info = {out.packed.count, shot.face, w, w};
      // extra.w comes from params() and must be carried over, here and in the other cases.
      block.extra = {ss, MODE_FACE, 0, block.extra.w};
      break;
    case Picture::equirect:
      // A pixel spans pi / N of latitude, and of longitude on the equator.
      if (w != 2 * h) fail("a panorama twice as wide as it is high");
      block.view = {shot.mirror_x ? -1.0f : 1.0f, 2, 3.14159265f / static_cast<float>(h), 0};
      block.info = {out.packed.count, 0, w, h};
      block.extra = {ss, MODE_EQUIRECT, 0, block.extra.w};
      break;
    case Picture::look:
    case Picture::strip: {
      const bool strip = shot.picture == Picture::strip;
      // A fov of 90 gives t = 1, so a look 720 pixels high has 2 / 720 = 0.0028 a pixel.
      const float t = std::tan(rad(std::clamp(shot.fov, 10.0f, 170.0f)) / 2);
      set_camera(block, shot.yaw, shot.pitch);
      // A pixel's angle: six faces of 2 units across the strip's width; the
      // camera's image plane 2t high.
      const float pixel = strip ? 12.0f / static_cast<float>(w) : 2 * t / static_cast<float>(h);
      block.view = {t, static_cast<float>(w) / static_cast<float>(h), pixel, 0};
      block.info = {out.packed.count, 0, w, h};
      block.extra = {ss, strip ? MODE_STRIP : MODE_LOOK, 0, block.extra.w};
      break;
    }
  }
  block.march = march_block(march_fineness(shot.march));
  return out;
}

}  // namespace nimbrell::gpu
