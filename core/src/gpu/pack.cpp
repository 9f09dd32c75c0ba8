/*
 * Turns a preset into the plain numbers the shaders read: layer records, the scene values taken
 * from single layers, the crunch palette and the parameter block. pack() visits each layer's body
 * and writes its kind code and slots; scene() walks the same layers for the first visible sun,
 * terrain and liquid; params() joins the scene with the preset's turn. On the way angles become
 * radians, sRGB colours become linear light, and many values are clamped. pack() and scene() both
 * stop at LAYER_SLOTS, so a layer index means the same layer in both. No state is kept between
 * calls.
 */
#include "gpu/pack.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

#include "crunch/palette.h"


namespace nimbrell::gpu {
namespace {

using namespace nimbrell::kesp;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

// 0 counts as 1 and anything above 8 as 8; 5 stays 5.
float detail8(std::uint32_t n) { return n == 0 ? 1.0f : static_cast<float>(std::min(n, 8u)); }

// One sRGB byte to linear light.
float decode(std::uint8_t byte) {
  float v = std::min(static_cast<float>(byte) / 255.0f, 1.0f);
  // The two-piece sRGB curve: byte 10 (0.0392) takes the straight part and gives 0.0030, byte 128
  // (0.502) takes the power part and gives about 0.216.
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// A colour's bytes as linear RGB, without its intensity.
vec4 bytes_linear(const Paint& paint) {
  return {decode(paint.rgb[0]), decode(paint.rgb[1]), decode(paint.rgb[2]), 0};
}

vec4 scaled(vec4 v, float k) { return {v.x * k, v.y * k, v.z * k, 0}; }

vec4 with_w(vec4 v, float w) { return {v.x, v.y, v.z, w}; }

vec4 cross(vec4 a, vec4 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
}

// Normalises with the length floored at 1e-12, so a zero vector stays finite.
vec4 normalized(vec4 v) {
  float len = std::max(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1e-12f);
  return {v.x / len, v.y / len, v.z / len, 0};
}

std::uint32_t shape_code(Shape shape) {
  switch (shape) {
    case Shape::disc: return SHAPE_DISC;
    case Shape::ring: return SHAPE_RING;
    case Shape::rect: return SHAPE_RECT;
  }
  return SHAPE_DISC;
}

std::uint32_t surface_code(Surface surface) {
  switch (surface) {
    case Surface::rock: return SURFACE_ROCK;
    case Surface::gas: return SURFACE_GAS;
    case Surface::ice: return SURFACE_ICE;
    case Surface::lava: return SURFACE_LAVA;
  }
  return SURFACE_ROCK;
}

// The blend codes are the enumerators' values; a value outside them (which the
// reader never makes) passes through, and the shader blends it as normal.
std::uint32_t blend_code(Blend blend) { return static_cast<std::uint32_t>(blend) & 255u; }
static_assert(static_cast<std::uint32_t>(Blend::normal) == BLEND_NORMAL &&
              static_cast<std::uint32_t>(Blend::add) == BLEND_ADD &&
              static_cast<std::uint32_t>(Blend::multiply) == BLEND_MULTIPLY &&
              static_cast<std::uint32_t>(Blend::screen) == BLEND_SCREEN);

// The record's kind code and its per-kind contents.
void pack_body(const Body& body, std::uint32_t preset_seed, Layer& l) {
  auto& s = l.stops;
  std::visit(
      Overloaded{
          [&](const Gradient& g) {
            l.kind = KIND_GRADIENT;
            l.axis = toward(g.toward);
            // Stops past LAYER_STOPS are dropped; each stop's position travels in the w of its
            // colour.
            l.count = static_cast<std::uint32_t>(std::min<std::size_t>(g.stops.size(), LAYER_STOPS));
            for (std::uint32_t i = 0; i < l.count; ++i) {
              s[i] = with_w(lin(g.stops[i].paint), g.stops[i].position);
            }
          },
          [&](const Calibration&) { l.kind = KIND_CALIBRATION; },
          [&](const Light& g) {
            l.kind = KIND_LIGHT;
            l.axis = toward(g.toward);
            auto frame = light_frame(g.toward, g.spin);
            s[LIGHT_ACROSS] = frame[0];
            s[LIGHT_UP] = frame[1];
            s[LIGHT_SHAPE] = {static_cast<float>(shape_code(g.shape)), rad(g.width), rad(g.height),
                    rad(g.thickness)};
            s[LIGHT_EDGE] = {rad(g.round), rad(g.softness), clamp01(g.glow.strength), rad(g.glow.reach)};
            s[LIGHT_COLOR] = lin(g.color);
          },
          [&](const Band& g) {
            l.kind = KIND_BAND;
            l.axis = toward(g.toward);
            s[BAND_SHAPE] = {rad(g.at), rad(g.width), rad(g.softness), g.floor ? 1.0f : 0.0f};
            s[BAND_COLOR] = lin(g.color);
          },
          [&](const Noise& g) {
            l.kind = KIND_NOISE;
            s[NOISE_SHAPE] = {g.scale, static_cast<float>(g.detail), g.contrast, 0};
            s[NOISE_LOW] = lin(g.low);
            s[NOISE_HIGH] = lin(g.high);
            s[NOISE_SEED] = seed_offset(g.seed, preset_seed);
          },
          [&](const Sun& g) {
            l.kind = KIND_SUN;
            l.axis = toward(g.toward);
            // A sun fills the light's slots as a disc, with its size as both width and height. No
            // across or up axis is written, and thickness and rounding are 0.
            s[LIGHT_SHAPE] = {static_cast<float>(SHAPE_DISC), rad(g.size), rad(g.size), 0};
            s[LIGHT_EDGE] = {0, rad(g.softness), clamp01(g.glow.strength), rad(g.glow.reach)};
            s[LIGHT_COLOR] = lin(g.color);
          },
          [&](const Clouds& g) {
            l.kind = KIND_CLOUDS;
            s[CLOUDS_SHAPE] = {g.height, std::max(g.scale, 1.0f), clamp01(g.cover), clamp01(g.softness)};
            s[CLOUDS_DETAIL] = {detail8(g.detail), 0, 0, 0};
            s[CLOUDS_LIT] = lin(g.color);
            s[CLOUDS_SHADE] = lin(g.shade);
            s[CLOUDS_SEED] = seed_offset(g.seed, preset_seed);
          },
          [&](const Terrain& g) {
            l.kind = KIND_TERRAIN;
            s[TERRAIN_LOW] = lin(g.low);
            s[TERRAIN_HIGH] = lin(g.high);
            s[TERRAIN_CLIFF] = lin(g.cliff);
            s[TERRAIN_SNOW] = lin(g.snow);
            s[TERRAIN_LOOK] = {g.cliffs, g.snowline, g.grain, g.ambient};
          },
          [&](const Water& g) {
            l.kind = KIND_WATER;
            l.axis = {g.level, 0, 0, 0};
            s[WATER_COLOR] = lin(g.color);
            s[WATER_SURFACE] = {g.level, clamp01(g.mirror), clamp01(g.ripples), 0};
          },
          [&](const Lava& g) {
            l.kind = KIND_LAVA;
            l.axis = {g.level, 0, 0, 0};
            s[LAVA_COLOR] = lin(g.color);
            s[LAVA_CRUST] = lin(g.crust);
            s[LAVA_SURFACE] = {g.level, std::max(g.scale, 0.01f), g.glow.strength, g.glow.reach};
          },
          [&](const Haze& g) {
            l.kind = KIND_HAZE;
            s[HAZE_COLOR] = lin(g.color);
            s[HAZE_SHAPE] = {std::max(g.density, 0.0f), std::max(g.height, 1.0f), clamp01(g.sun), 0};
          },
          [&](const Stars& g) {
            l.kind = KIND_STARS;
            // R makes the shell of grid cells round a sphere of radius R (about
            // 4 pi R^2 cells, one star each) hold about 1000 x density stars.
            float m = std::max(g.density, 0.001f);
            // Density 1 gives sqrt(79.6), about 8.9; the floor of 1 takes over below a density of
            // about 0.0126.
            float r = std::max(1.0f, std::sqrt(m * 1000.0f / 12.566371f));
            s[STARS_SHAPE] = {r, rad(g.size), g.brightness, clamp01(g.spikes)};
            s[STARS_WARM] = lin(g.warm);
            s[STARS_COOL] = lin(g.cool);
            // Sixteen bits fit a float exactly; a full 32-bit hash could be rounded.
            s[STARS_SEED] = {static_cast<float>(layer_hash(g.seed, preset_seed) & 0xffffu), 0, 0, 0};
          },
          [&](const Nebula& g) {
            l.kind = KIND_NEBULA;
            s[NEBULA_SHAPE] = {g.scale, detail8(g.detail), g.warp, clamp01(g.cover)};
            s[NEBULA_DUST] = {clamp01(g.dust), 0, 0, 0};
            s[NEBULA_INNER] = lin(g.inner);
            s[NEBULA_OUTER] = lin(g.outer);
            s[NEBULA_SEED] = seed_offset(g.seed, preset_seed);
          },
          [&](const Galaxy& g) {
            l.kind = KIND_GALAXY;
            l.axis = toward(g.toward);
            s[GALAXY_SHAPE] = {rad(g.width), g.scale, clamp01(g.dust), 0};
            s[GALAXY_COLOR] = lin(g.color);
            s[GALAXY_SEED] = seed_offset(g.seed, preset_seed);
          },
          [&](const Planet& g) {
            l.kind = KIND_PLANET;
            l.axis = toward(g.toward);
            s[PLANET_POLE] = with_w(toward(g.axis), static_cast<float>(surface_code(g.surface)));
            // Held under 90 degrees, where the sine still grows with the angle: 30 gives 0.5, and
            // anything over 89 is treated as 89.
            float size = std::clamp(g.size, 0.01f, 89.0f);
            // Rings need an outer radius above the inner one; otherwise both go out as 0, whatever
            // the opacity.
            bool rings = g.rings_outer > g.rings_inner;
            s[PLANET_SHAPE] = {std::sin(rad(size)), detail8(g.detail), rings ? g.rings_inner : 0.0f,
                    rings ? g.rings_outer : 0.0f};
            s[PLANET_LOW] = lin(g.low);
            s[PLANET_HIGH] = lin(g.high);
            s[PLANET_AIR] = with_w(lin(g.atmosphere_colour), clamp01(g.atmosphere));
            s[PLANET_NIGHT] = with_w(lin(g.night), clamp01(g.clouds));
            s[PLANET_RING] = with_w(lin(g.ring), clamp01(g.rings_opacity));
            s[PLANET_SEED] = seed_offset(g.seed, preset_seed);
          },
      },
      body.value);
}

// Builds the block that Ground compares by value to decide whether to run the passes again, so
// only values that shape the heightmap belong here. The terrain's height, eye and basin go to
// Scene instead, and changing them leaves the map alone.
Gen terrain_gen(const Terrain& t, std::uint32_t preset_seed) {
  Gen gen{};
  gen.shape = {clamp01(t.ridges), std::max(t.power, 0.01f),
               std::round(std::max(t.terrace_steps, 0.0f)), clamp01(t.terrace_softness)};
  float waves = 0;
  // Without dunes `waves` stays 0, so editing the spacing or the scale does not change the Gen.
  if (t.dunes_height > 0) {
    float tile = 8.0f * std::max(t.scale, 1.0f);
    // A whole number of waves across the tile: scale 500 makes it 4000 wide, and a spacing of 60
    // gives 66.7, rounded to 67. The result is held within 1 to 256.
    waves = std::clamp(std::round(tile / std::max(t.dunes_spacing, 1.0f)), 1.0f, 256.0f);
  }
  gen.more = {clamp01(t.craters), waves, clamp01(t.dunes_height), 0};
  gen.info = {HEIGHTMAP_SIDE, t.detail == 0 ? 1u : std::min(t.detail, 8u),
              layer_hash(t.seed, preset_seed), 0};
  return gen;
}

}  // namespace

float rad(float degrees) { return degrees * 0.017453292f; }

vec4 lin(const Paint& paint) { return scaled(bytes_linear(paint), paint.intensity); }

// Yaw 0 with pitch 0 points along +Z; yaw 90 gives +X and pitch 90 gives +Y. The result has length
// 1, and w is 0.
vec4 toward(Dir dir) {
  float a = rad(dir.yaw);
  float b = rad(dir.pitch);
  return {std::sin(a) * std::cos(b), std::sin(b), std::cos(a) * std::cos(b), 0};
}

// Each step, an xor with a shifted copy or a multiplication by an odd number, can be undone, so
// two different inputs never give the same output. Zero maps to zero.
std::uint32_t hash32(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// Under one preset seed, distinct layer seeds keep distinct hashes; a different preset seed
// changes the hash of every layer.
std::uint32_t layer_hash(std::uint32_t layer_seed, std::uint32_t preset_seed) {
  std::uint32_t e = preset_seed * 0x9e3779b9u;
  return hash32(hash32(layer_seed) ^ e);
}

// Three offsets from one hash, each a multiple of 0.1 from 0 to 999.9: a remainder of 1234 becomes
// 123.4. The xor constants give each part its own input.
vec4 seed_offset(std::uint32_t layer_seed, std::uint32_t preset_seed) {
  std::uint32_t h = layer_hash(layer_seed, preset_seed);
  auto part = [](std::uint32_t x) { return static_cast<float>(hash32(x) % 10000u) * 0.1f; };
  return {part(h), part(h ^ 0x68e31da4u), part(h ^ 0xb5297a4du), 0};
}

std::array<vec4, 2> light_frame(Dir dir, float spin_degrees) {
  vec4 f = toward(dir);
  // Straight up or down the usual reference (up) is parallel to f; take the one
  // that keeps the across axis +X for a light overhead.
  vec4 ref{0, 1, 0, 0};
  // The limit of 0.999 is reached at a pitch of about 87.4 degrees. Overhead, (0, 0, -1) × (0, 1,
  // 0) = (1, 0, 0).
  if (std::fabs(f.y) > 0.999f) ref = f.y > 0 ? vec4{0, 0, -1, 0} : vec4{0, 0, 1, 0};
  vec4 r = normalized(cross(ref, f));
  vec4 u = cross(f, r);
  float t = rad(spin_degrees);
  float ct = std::cos(t), st = std::sin(t);
  // Spin turns the across axis toward up: facing +Z, 90 degrees moves it from +X to +Y, and the up
  // axis becomes -X. Rebuilding up from the turned axis keeps the pair at right angles.
  vec4 r2 = normalized({ct * r.x + st * u.x, ct * r.y + st * u.y, ct * r.z + st * u.z, 0});
  return {r2, cross(f, r2)};
}

// Columns of the rotation that brings toward() of the same yaw and pitch to +Z, whatever the roll.
// For yaw 90 alone they are (0, 0, 1), (0, 1, 0) and (-1, 0, 0), so +X goes to +Z.
std::array<vec4, 3> turn_columns(const Turn& turn) {
  float a0 = rad(turn.yaw), a1 = rad(turn.pitch), a2 = rad(turn.roll);
  float s0 = std::sin(a0), c0 = std::cos(a0);
  float s1 = std::sin(a1), c1 = std::cos(a1);
  float s2 = std::sin(a2), c2 = std::cos(a2);
  return {vec4{c0 * c2 - s0 * s1 * s2, -s0 * s1 * c2 - c0 * s2, s0 * c1, 0},
          vec4{s2 * c1, c2 * c1, s1, 0},
          vec4{-c0 * s1 * s2 - s0 * c2, -c0 * s1 * c2 + s0 * s2, c0 * c1, 0}};
}

Packed pack(const Preset& preset) {
  Packed out;
  std::size_t n = std::min<std::size_t>(preset.layers.size(), LAYER_SLOTS);
  for (std::size_t i = 0; i < n; ++i) {
    const kesp::Layer& src = preset.layers[i];
    Layer& l = out.layers[i];
    l.opacity = clamp01(src.opacity);
    // Bit 0 marks a hidden layer and bits 8 to 15 hold the blend code. Hidden layers keep their
    // record, so later indices do not shift.
    l.flags = (src.hidden ? 1u : 0u) | (blend_code(src.blend) << 8);
    pack_body(src.body, preset.seed, l);
  }
  out.count = static_cast<std::uint32_t>(n);
  return out;
}

// One bit per visible kind: kinds 3 and 5 give 8 + 32 = 40. The test against 32 also avoids a
// shift by the word's full width or more, which is undefined.
std::uint32_t kinds_present(const Packed& packed) {
  std::uint32_t kinds = 0;
  const std::uint32_t n = std::min<std::uint32_t>(packed.count, LAYER_SLOTS);
  for (std::uint32_t i = 0; i < n; ++i) {
    const Layer& l = packed.layers[i];
    if ((l.flags & 1u) != 0 || l.kind >= 32) continue;  // hidden, or no kind the shader knows
    kinds |= 1u << l.kind;
  }
  return kinds;
}

// For each role the first visible layer wins and later ones are ignored. Water and lava share one
// role, so a lava layer after a water layer adds nothing here.
Scene scene(const Preset& preset) {
  Scene sc;
  bool sun = false, liquid = false;
  std::size_t n = std::min<std::size_t>(preset.layers.size(), LAYER_SLOTS);
  for (std::size_t i = 0; i < n; ++i) {
    const kesp::Layer& layer = preset.layers[i];
    if (layer.hidden) continue;
    const auto& v = layer.body.value;
    if (const auto* s = std::get_if<Sun>(&v); s && !sun) {
      sun = true;
      sc.sun_dir = with_w(toward(s->toward), 1);
      // Scaled by the sun's own `light`; the paint's intensity is left out, unlike in the colour
      // pack_body writes.
      sc.sun_light = scaled(bytes_linear(s->color), s->light);
    } else if (const auto* t = std::get_if<Terrain>(&v); t && !sc.terrain) {
      sc.terrain = true;
      sc.extra_w = static_cast<std::uint32_t>(i + 1);
      sc.ground = {8.0f * std::max(t->scale, 1.0f), std::max(t->height, 1.0f),
                   std::max(t->eye, 0.0f), static_cast<float>(HEIGHTMAP_SIDE)};
      sc.basin.x = std::max(t->basin_radius, 1.0f);
      sc.basin.y = clamp01(t->basin_depth);
      sc.gen = terrain_gen(*t, preset.seed);
    } else if (const auto* w = std::get_if<Water>(&v); w && !liquid) {
      liquid = true;
      sc.basin.z = w->level;
      sc.basin.w = 1;
    } else if (const auto* lv = std::get_if<Lava>(&v); lv && !liquid) {
      liquid = true;
      sc.basin.z = lv->level;
      sc.basin.w = 2;
      sc.lava = with_w(scaled(bytes_linear(lv->color), lv->glow.strength),
                       std::max(lv->glow.reach, 1.0f));
    }
  }
  return sc;
}

Crunched crunch(const Preset& preset) {
  Crunched out;
  if (!preset.crunch) {
    out.palette.push_back(PaletteEntry{});
    return out;
  }
  const Crunch& c = *preset.crunch;
  std::vector<crunch::Oklab> colours = crunch::palette(preset, c.colours);
  std::uint32_t greys = 0;
  for (const auto& e : colours) {
    if (e.a == 0.0f && e.b == 0.0f) ++greys;
    out.palette.push_back(PaletteEntry{vec4{e.l, e.a, e.b, 0}});
  }
  // The gap between neighbours when the greys run evenly from 0 to 1: 5 greys give 1 / 4 = 0.25.
  // With fewer than 3 it is 1.
  float step = greys >= 3 ? 1.0f / static_cast<float>(greys - 1) : 1.0f;
  out.crunch = {static_cast<float>(colours.size()), static_cast<float>(c.pixels),
                clamp01(c.dither), step};
  // The binding never goes empty, even were the builder to return nothing.
  if (out.palette.empty()) out.palette.push_back(PaletteEntry{});
  return out;
}

Params params(const Preset& preset, std::uint32_t count) {
  // Builds the scene and the whole palette just for this call; a caller that already has them can
  // pass them to the other overload.
  return params(preset, count, scene(preset), crunch(preset).crunch);
}

Params params(const Preset& preset, std::uint32_t count, const Scene& sc, const vec4& crunched) {
  Params p{};
  auto turn = turn_columns(preset.turn);
  p.turn0 = turn[0];
  p.turn1 = turn[1];
  p.turn2 = turn[2];
  p.info.x = count;
  p.extra.x = 1;
  p.extra.w = sc.extra_w;
  p.sun_dir = sc.sun_dir;
  p.sun_light = sc.sun_light;
  p.ground = sc.ground;
  p.basin = sc.basin;
  p.lava = sc.lava;
  p.crunch = crunched;
  p.march = {2, 6000, 384, 0};
  return p;
}

}  // namespace nimbrell::gpu
