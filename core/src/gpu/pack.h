// From a preset to the sky shader's blocks: the 32 layer records, the parameter
// block, the scene that the first visible sun, terrain and liquid set, and the
// crunch palette. Pure functions: nothing here keeps state, and the renderer calls
// them again for every export face and every preview render.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gpu/blocks.h"
#include "kesp/model.h"

namespace nimbrell::gpu {

// The layer records to upload: always LAYER_SLOTS of them, zero beyond `count`.
struct Packed {
  std::array<Layer, LAYER_SLOTS> layers{};
  std::uint32_t count = 0;  // the smaller of the preset's layer count and 32
};

// What the first visible sun, terrain and water or lava among the first 32 layers
// set for the whole scene.
struct Scene {
  bool terrain = false;        // a visible terrain shapes the ground
  Gen gen{};                   // that terrain's heightmap block (zero without terrain)
  vec4 sun_dir{0.40957603f, 0.57357645f, 0.7094065f, 1};  // toward(30, 35) by default
  vec4 sun_light{1, 1, 1, 0};
  vec4 ground{0, 1, 30, HEIGHTMAP_SIDE};
  vec4 basin{1, 0, 0, 0};
  vec4 lava{0, 0, 0, 1};
  std::uint32_t extra_w = 0;   // the shaping terrain's index plus 1; 0 none
};

// The crunch member of Params and the palette to upload at binding 9 (never empty:
// one zero entry when the preset has no crunch).
struct Crunched {
  vec4 crunch{};
  std::vector<PaletteEntry> palette;
};

// Packs the preset's first 32 layers in stacking order, hidden ones included.
Packed pack(const kesp::Preset& preset);

// The kinds the sky shader must draw for these records, bit k for kind code k (the
// shader's KINDS_PRESENT): those of the visible layers below `count`. The ground's
// extra walks (the land's light, the water's mirror, the haze over it) and the
// terrain a water mirrors are all visible layers of the stack, so they are in it.
std::uint32_t kinds_present(const Packed& packed);

// A complete parameter block for `count` packed layers, with scene() and crunch()
// filled in, one sample a pixel and the march at fineness 2. The renderer then sets
// the per-dispatch members (camera, view, face, size, mode, band, samples, march).
Params params(const kesp::Preset& preset, std::uint32_t count);
// The same from the preset's scene and crunch member, already derived.
Params params(const kesp::Preset& preset, std::uint32_t count, const Scene& scene,
              const vec4& crunch);

Scene scene(const kesp::Preset& preset);

Crunched crunch(const kesp::Preset& preset);

// ---- The conversions the packing is made of, exposed for their tests ---------------

// Degrees to radians in single precision (x * 0.017453292).
float rad(float degrees);
// A preset colour as linear RGB times its intensity; w 0.
vec4 lin(const kesp::Paint& paint);
// (sin a cos b, sin b, cos a cos b) for azimuth a and elevation b in degrees; w 0.
vec4 toward(kesp::Dir dir);
// lowbias32.
std::uint32_t hash32(std::uint32_t x);
// H = h(h(layer seed) ^ (preset seed * 0x9e3779b9)): a layer's seed under the preset's.
std::uint32_t layer_hash(std::uint32_t layer_seed, std::uint32_t preset_seed);
// The layer's position in noise space, each component 0 to 999.9 in steps of 0.1.
vec4 seed_offset(std::uint32_t layer_seed, std::uint32_t preset_seed);
// The light's across (first) and up (second) axes for a direction and a spin.
std::array<vec4, 2> light_frame(kesp::Dir toward, float spin_degrees);
// The columns turn0, turn1, turn2 of the inverse of the box's turn.
std::array<vec4, 3> turn_columns(const kesp::Turn& turn);

}  // namespace nimbrell::gpu
