// The scene's GPU blocks for one picture, assembled in one place: the layer
// records, the parameter block with the picture's own members (camera, face, size,
// samples, march), the crunch palette and the heightmap block the ground needs.
// Every user of the sky shader (an export face, the preview, the probe) uploads
// what this returns, so a block added here reaches all of them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "gpu/blocks.h"
#include "gpu/pack.h"
#include "kesp/model.h"

namespace nimbrell::gpu {

// What the sky shader is asked to draw.
enum class Picture : std::uint8_t {
  look,   // the preview camera's view (MODE_LOOK)
  strip,  // the six faces side by side (MODE_STRIP)
  face,   // one export face (MODE_FACE)
  equirect,  // one export panorama, 2N x N (MODE_EQUIRECT)
  probe,  // chosen directions, no picture: the block as params() makes it
};

struct Shot {
  Picture picture = Picture::face;
  std::uint32_t face = 0;      // face: 0 to 5, +X, −X, +Y, −Y, +Z, −Z
  std::uint32_t width = 1;     // pixels, at least 1 (a face: its side, both ways; a
  std::uint32_t height = 1;    // panorama: 2N and N)
  std::uint32_t samples = 1;   // a side per pixel; 0 counts as 1
  std::uint32_t march = 2;     // the ground's fineness; 0 counts as 1, at most 64
  float yaw = 0;               // look and strip: degrees, from +Z toward +X
  float pitch = 0;             // degrees above the horizon, drawn limited to ±89
  float fov = 90;              // vertical, degrees, drawn limited to 10..170
  bool mirror_x = false;       // equirect: longitude running the other way
};

struct SceneUpload {
  Packed packed;                      // the 32 layer records ("layers")
  std::uint32_t kinds = 0;            // kinds_present(packed): the pipeline's variant
  Params params{};                    // the picture's block, band row (extra.z) 0
  std::vector<PaletteEntry> palette;  // "palette": 1 to 256 colours
  std::optional<Gen> terrain;         // the heightmap the ground reads, or none
};

// The most colours a crunch palette uploads: the preview's buffer is made this big.
inline constexpr std::size_t kMostPaletteColours = 256;

// The preview camera looking along (yaw, pitch), in degrees, with world up:
// forward, right = up × forward normalised (its length taken as at least 1e-12),
// up = forward × right; the pitch limited to ±89. The w members are 0.
struct Aim {
  vec4 forward;
  vec4 right;
  vec4 up;
};
Aim aim(float yaw, float pitch);

// The march fineness a caller asks for, limited to 1..64 with 0 counting as 1.
std::uint32_t march_fineness(std::uint32_t march);

SceneUpload scene_upload(const kesp::Preset& preset, const Shot& shot);

}  // namespace nimbrell::gpu
