// The heightmap's bindings and the functions its three passes share: a square
// tile of HEIGHTMAP_SIDE² heights that repeats without end, so every lattice the
// noise, the craters and the dunes use is wrapped to a whole number of cells
// across the tile.
#ifndef NIMBRELL_HEIGHTMAP_GLSL
#define NIMBRELL_HEIGHTMAP_GLSL

#include "blocks.h"
#include "noise.glsl"

// The map, row by row (index y × side + x): raw sums after height_main, 0 to 1
// after shape_main.
layout(std430, set = 0, binding = BINDING_HEIGHTS_OUT) buffer HeightsOutBlock {
  float heights_out[];
};

layout(std140, set = 0, binding = BINDING_GEN) uniform GenBlock {
  Gen gen;
};

// [0] the lowest raw height, [1] the highest; the rest unused.
layout(std430, set = 0, binding = BINDING_RANGE) buffer RangeBlock {
  float range[4];
};

// The side in texels, never more than the buffer holds.
uint side() { return min(gen.info.x, uint(HEIGHTMAP_SIDE)); }

// The cell wrapped into the tile: the mathematical modulo per component, as
// unsigned. GLSL leaves % undefined for negative operands, so a negative cell is
// mirrored to -1 - c first and counted back from the period's end.
uvec2 wrap2(ivec2 c, int period) {
  bvec2 negative = lessThan(c, ivec2(0));
  ivec2 r = mix(c, -1 - c, negative) % period;
  return uvec2(mix(r, period - 1 - r, negative));
}

// The gradient at a cell corner, a unit vector at one of 65,536 angles.
vec2 grad2(ivec2 cell, int period, uint seed) {
  uvec3 h = pcg3d(uvec3(wrap2(cell, period), seed));
  float a = float(h.x & 0xffffu) * (6.2831853 / 65536.0);
  return vec2(cos(a), sin(a));
}

// 2-D gradient noise repeating every `period` cells, about -0.7 to 0.7.
float tile_noise(vec2 q, int period, uint seed) {
  vec2 i = floor(q);
  vec2 f = q - i;
  vec2 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
  ivec2 c = ivec2(i);  // q stays within a few tiles' cells: no overflow
  float n00 = dot(grad2(c, period, seed), f);
  float n10 = dot(grad2(c + ivec2(1, 0), period, seed), f - vec2(1, 0));
  float n01 = dot(grad2(c + ivec2(0, 1), period, seed), f - vec2(0, 1));
  float n11 = dot(grad2(c + ivec2(1, 1), period, seed), f - vec2(1, 1));
  return mix(mix(n00, n10, u.x), mix(n01, n11, u.x), u.y);
}

float hash01(uint h) { return float(h & 0xffffu) / 65535.0; }

// Bowls at four sizes (5, 15, 45 and 135 cells across the tile), each inside a
// raised rim, deeper the wider. A crater's centre is kept unwrapped, so the ones
// near an edge straddle it and reappear, whole, on the other side.
float craters(vec2 uv, uint seed) {
  float sum = 0.0;
  int cells = 5;
  for (uint k = 0u; k < 4u; ++k) {
    vec2 q = uv * float(cells);
    ivec2 ci = ivec2(floor(q));
    for (int y = -1; y <= 1; ++y) {
      for (int x = -1; x <= 1; ++x) {
        ivec2 c = ci + ivec2(x, y);
        uvec3 h = pcg3d(uvec3(wrap2(c, cells), seed + k * 7919u + 101u));
        if ((h.z & 255u) > 150u) continue;  // a cell without a crater
        vec2 centre = vec2(c) + 0.2 + 0.6 * vec2(hash01(h.x), hash01(h.y));
        float radius = 0.18 + 0.27 * hash01(h.z >> 8);
        float r = length(q - centre) / radius;
        float profile = r < 1.0 ? r * r - 0.7 : 0.3 * exp(-(r - 1.0) * (r - 1.0) * 10.0);
        sum += profile * radius / float(cells) * 6.0;
      }
    }
    cells *= 3;
  }
  return sum;
}

// One dune from trough to trough over a phase of one: the long windward slope up
// to a sharp crest at 0.72, then the steep lee face; 0 to 1.
float dune_wave(float phase) {
  float f = fract(phase);
  if (f < 0.72) return pow(f / 0.72, 1.5);
  float lee = (1.0 - f) / 0.28;
  return lee * lee;
}

// Trains of dunes `waves` across the tile, bent by slow noise, higher in some
// places than others, crossed by a smaller train; about -0.3 to 0.3. The factors
// of uv are whole numbers (rounded halves to even), so the crests run on across
// the tile's edges.
float dunes(vec2 uv, float waves, uint seed) {
  float bend = tile_noise(uv * 3.0, 3, seed + 31u) * 1.6 + tile_noise(uv * 9.0, 9, seed + 37u) * 0.35;
  float primary = dune_wave(uv.x * waves + uv.y * roundEven(waves * 0.3) + bend);
  float small = roundEven(waves * 2.3);
  float crossing = dune_wave(uv.x * roundEven(small * 0.45) - uv.y * small + bend * 2.0);
  float amp = clamp(0.65 + tile_noise(uv * 5.0, 5, seed + 41u) * 1.1, 0.15, 1.0);
  return ((primary - 0.5) * 0.8 + (crossing - 0.5) * 0.2) * amp * 0.6;
}

#endif
