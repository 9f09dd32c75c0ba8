// The blocks that the CPU hands the sky and heightmap shaders, declared once for
// both languages: C++ includes this header as it is, the GLSL modules include it
// through GL_GOOGLE_include_directive. The struct bodies below are written in the
// common subset of the two languages (vec4, uvec4, uint, fixed arrays), so a
// member added here lands on both sides at the same offset. Layouts follow std140
// for the uniforms and std430 for the storage arrays; every member is 16-byte
// aligned or packed into the first 16 bytes, so both rules give the same bytes.
#ifndef NIMBRELL_GPU_BLOCKS_H
#define NIMBRELL_GPU_BLOCKS_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>

namespace nimbrell::gpu {

using uint = std::uint32_t;

struct vec4 {
  float x = 0, y = 0, z = 0, w = 0;
  bool operator==(const vec4&) const = default;
};
struct uvec4 {
  uint x = 0, y = 0, z = 0, w = 0;
  bool operator==(const uvec4&) const = default;
};
#endif

// ---- Bindings (all in descriptor set 0) -----------------------------------------
#define BINDING_PARAMS 0      // uniform Params
#define BINDING_LAYERS 1      // storage, read: Layer[LAYER_SLOTS]
#define BINDING_OUT_TEX 2     // storage image rgba16f, write (render_main)
#define BINDING_PROBE_IN 3    // storage, read: vec4[] directions in xyz (probe_main)
#define BINDING_PROBE_OUT 4   // storage, read-write: vec4[] (probe_main)
#define BINDING_HEIGHTS 5     // storage, read: float[] heightmap, 0 to 1
#define BINDING_HEIGHTS_OUT 6 // storage, read-write: the heightmap's passes
#define BINDING_GEN 7         // uniform Gen (heightmap passes)
#define BINDING_RANGE 8       // storage, read-write: float[4] lowest, highest raw height
#define BINDING_PALETTE 9     // storage, read: PaletteEntry[] (render_main when crunching)

// ---- Specialization constants of the sky shader ----------------------------------
#define SPEC_KINDS_PRESENT 0  // uint: bit k set when kind code k may be drawn (all: 0xffff)

// ---- Workgroup sizes -------------------------------------------------------------
#define RENDER_GROUP 8   // render_main: RENDER_GROUP x RENDER_GROUP
#define PROBE_GROUP 64   // probe_main
#define HEIGHT_GROUP 8   // height_main and shape_main: 8 x 8
#define RANGE_GROUP 256  // range_main: one workgroup

// ---- Sizes -----------------------------------------------------------------------
#define LAYER_SLOTS 32      // layer records always uploaded
#define LAYER_STOPS 8       // vec4 slots of a record's stops
#define HEIGHTMAP_SIDE 2048 // texels per side of the heightmap tile

// ---- Layer kind codes (the shader's numbering, not the model's variant tags) ------
#define KIND_GRADIENT 1u
#define KIND_CALIBRATION 2u
#define KIND_LIGHT 3u
#define KIND_BAND 4u
#define KIND_NOISE 5u
#define KIND_SUN 6u
#define KIND_CLOUDS 7u
#define KIND_TERRAIN 8u
#define KIND_WATER 9u
#define KIND_LAVA 10u
#define KIND_HAZE 11u
#define KIND_STARS 12u
#define KIND_NEBULA 13u
#define KIND_GALAXY 14u
#define KIND_PLANET 15u

// ---- Blend codes (flags bits 8 to 15) ----------------------------------------------
#define BLEND_NORMAL 0u
#define BLEND_ADD 1u
#define BLEND_MULTIPLY 2u
#define BLEND_SCREEN 3u

// ---- Light shape codes (stops[2].x of a light or sun) ------------------------------
#define SHAPE_DISC 0u
#define SHAPE_RING 1u
#define SHAPE_RECT 2u

// ---- What each kind keeps in its record's stops[k] ------------------------------
// One name per slot, read by the packing (C++) and by every kind's shader body
// (GLSL) as layer.stops[SLOT]. Angles are radians, colours linear RGB times their
// intensity; a slot a kind does not name stays 0. A gradient's stops[k] are its
// stops (linear colour, position in w), k below `count`.

// light, and sun (drawn as a disc of light)
#define LIGHT_ACROSS 0   // xyz the light frame's across axis
#define LIGHT_UP 1       // xyz the light frame's up axis
#define LIGHT_SHAPE 2    // (shape code, width, height, ring thickness)
#define LIGHT_EDGE 3     // (corner round, softness, glow strength 0..1, glow reach)
#define LIGHT_COLOR 4    // rgb
// band
#define BAND_SHAPE 0     // (at, width, softness, 1 when a floor)
#define BAND_COLOR 1     // rgb
// noise
#define NOISE_SHAPE 0    // (scale, detail, contrast, 0)
#define NOISE_LOW 1      // rgb
#define NOISE_HIGH 2     // rgb
#define NOISE_SEED 3     // xyz seed offset
// clouds
#define CLOUDS_SHAPE 0   // (height above the eye, a cloud's size, cover, softness)
#define CLOUDS_DETAIL 1  // x octaves 1..8
#define CLOUDS_LIT 2     // rgb the lit colour
#define CLOUDS_SHADE 3   // rgb the shaded colour
#define CLOUDS_SEED 4    // xyz seed offset
// terrain
#define TERRAIN_LOW 0    // rgb
#define TERRAIN_HIGH 1   // rgb
#define TERRAIN_CLIFF 2  // rgb
#define TERRAIN_SNOW 3   // rgb
#define TERRAIN_LOOK 4   // (cliffs in degrees, snowline 0..1, grain, ambient)
// water (axis.x its level too)
#define WATER_COLOR 0    // rgb its depths seen looking down
#define WATER_SURFACE 1  // (level, mirror 0..1, ripples 0..1, 0)
// lava (axis.x its level too)
#define LAVA_COLOR 0     // rgb the molten rock
#define LAVA_CRUST 1     // rgb
#define LAVA_SURFACE 2   // (level, plate size in metres, glow strength, glow reach)
// haze
#define HAZE_COLOR 0     // rgb
#define HAZE_SHAPE 1     // (density per km at height 0, thinning height in m, sun glow, 0)
// stars
#define STARS_SHAPE 0    // (cell shell radius R, size, brightness, spikes 0..1)
#define STARS_WARM 1     // rgb
#define STARS_COOL 2     // rgb
#define STARS_SEED 3     // x the star seed, a whole number 0..65535
// nebula
#define NEBULA_SHAPE 0   // (scale, octaves 1..8, warp, cover 0..1)
#define NEBULA_DUST 1    // x dust 0..1
#define NEBULA_INNER 2   // rgb
#define NEBULA_OUTER 3   // rgb
#define NEBULA_SEED 4    // xyz seed offset
// galaxy (axis the band's pole)
#define GALAXY_SHAPE 0   // (width, scale, dust 0..1, 0)
#define GALAXY_COLOR 1   // rgb
#define GALAXY_SEED 2    // xyz seed offset
// planet (axis the planet's middle)
#define PLANET_POLE 0    // xyz the pole, w the surface code (SURFACE_*)
#define PLANET_SHAPE 1   // (sin of the angular radius, octaves 1..8, rings inner, outer)
#define PLANET_LOW 2     // rgb
#define PLANET_HIGH 3    // rgb
#define PLANET_AIR 4     // rgb atmosphere colour, w its thickness 0..1
#define PLANET_NIGHT 5   // rgb night lights, w cloud cover 0..1
#define PLANET_RING 6    // rgb ring colour, w ring opacity 0..1
#define PLANET_SEED 7    // xyz seed offset; x also the rings' seed

// ---- Planet surface codes (stops[PLANET_POLE].w) -----------------------------------
#define SURFACE_ROCK 0u
#define SURFACE_GAS 1u
#define SURFACE_ICE 2u
#define SURFACE_LAVA 3u

// ---- Picture modes (extra.y) -------------------------------------------------------
#define MODE_LOOK 0u   // the preview camera's view
#define MODE_STRIP 1u  // the six faces side by side
#define MODE_FACE 2u   // one export face (info.y)
#define MODE_EQUIRECT 3u  // one panorama of longitude and latitude, info.z = 2 info.w

// The sky shader's uniform block: sixteen 16-byte members.
struct Params {
  vec4 turn0;      // columns of the box's inverse turn (world to box); w 0
  vec4 turn1;
  vec4 turn2;
  vec4 forward;    // preview camera basis, unit vectors; 0 for export
  vec4 right;
  vec4 up;
  vec4 view;       // x tan(fov / 2) (mode 3: +1, or -1 mirrored), y width / height,
                   // z a pixel's angle in radians,
                   // w the dispatch's first column (a slice of the preview's or an export's rows)
  uvec4 info;      // x packed layers, y face (mode 2), z width, w height in pixels
  uvec4 extra;     // x samples per side, y mode, z band's first row, w terrain index + 1
  vec4 sun_dir;    // unit direction toward the sun; w 1
  vec4 sun_light;  // the sun's light on the land, linear RGB
  vec4 ground;     // x tile metres (0 no terrain), y height, z eye above ground, w side
  vec4 basin;      // x radius, y depth 0..1, z liquid level, w liquid 0 none 1 water 2 lava
  vec4 lava;       // rgb the lava's light on the land, w its reach in metres
  vec4 crunch;     // x palette size (0 off), y crunched pixels a side, z dither, w step
  vec4 march;      // x fineness, y view-ray steps, z shadow-ray steps, w the face rows
                   // above the stored image's first row (0 but in export slices)
};

// One packed layer: 160 bytes, array stride 160.
struct Layer {
  uint kind;       // KIND_* code
  uint count;      // a gradient's stop count (0 to 8); else 0
  float opacity;   // 0 to 1
  uint flags;      // bits 0-7 hidden (1), bits 8-15 blend code
  vec4 axis;       // a direction or level, per kind
  vec4 stops[LAYER_STOPS];  // a gradient's stops or the kind's parameters
};

// One crunch palette colour: (L, a, b, 0) in OKLab.
struct PaletteEntry {
  vec4 lab;
};

// The heightmap generation block; also the key of the renderer's heightmap cache.
struct Gen {
  vec4 shape;  // x ridges, y power, z terrace steps, w terrace softness
  vec4 more;   // x craters, y dune waves across the tile, z dune height, w 0
  uvec4 info;  // x side in texels, y octaves 1..8, z seed, w 0
};

#ifdef __cplusplus
// The heightmap cache's key test: floats by value (a NaN never matches), the
// integers exactly.
inline bool operator==(const Gen& a, const Gen& b) {
  return a.shape == b.shape && a.more == b.more && a.info == b.info;
}

static_assert(sizeof(vec4) == 16 && sizeof(uvec4) == 16);

static_assert(sizeof(Params) == 256);
static_assert(offsetof(Params, turn0) == 0);
static_assert(offsetof(Params, turn1) == 16);
static_assert(offsetof(Params, turn2) == 32);
static_assert(offsetof(Params, forward) == 48);
static_assert(offsetof(Params, right) == 64);
static_assert(offsetof(Params, up) == 80);
static_assert(offsetof(Params, view) == 96);
static_assert(offsetof(Params, info) == 112);
static_assert(offsetof(Params, extra) == 128);
static_assert(offsetof(Params, sun_dir) == 144);
static_assert(offsetof(Params, sun_light) == 160);
static_assert(offsetof(Params, ground) == 176);
static_assert(offsetof(Params, basin) == 192);
static_assert(offsetof(Params, lava) == 208);
static_assert(offsetof(Params, crunch) == 224);
static_assert(offsetof(Params, march) == 240);

static_assert(sizeof(Layer) == 160);
static_assert(offsetof(Layer, kind) == 0);
static_assert(offsetof(Layer, count) == 4);
static_assert(offsetof(Layer, opacity) == 8);
static_assert(offsetof(Layer, flags) == 12);
static_assert(offsetof(Layer, axis) == 16);
static_assert(offsetof(Layer, stops) == 32);
static_assert(sizeof(Layer) * LAYER_SLOTS == 5120);

static_assert(sizeof(PaletteEntry) == 16);

static_assert(sizeof(Gen) == 48);
static_assert(offsetof(Gen, shape) == 0);
static_assert(offsetof(Gen, more) == 16);
static_assert(offsetof(Gen, info) == 32);

}  // namespace nimbrell::gpu
#endif

#endif  // NIMBRELL_GPU_BLOCKS_H
