// The source cube's mip chain read from the "ibl chain" buffer: a seamless
// bilinear lookup in one level. Each face of each level is stored with a border
// of one texel all round that holds the neighbouring faces' texels
// (ibl_border_main.comp): the texel whose middle is nearest the direction
// through the border texel's middle as the face's plane extends past the edge.
// So a lookup near an edge blends both faces, never clamps, and always reads
// four texels of one stored face.
#ifndef NIMBRELL_IBL_CUBE_GLSL
#define NIMBRELL_IBL_CUBE_GLSL

#include "../ibl_constants.h"
#include "../../gpu/shaders/cube_faces.glsl"

layout(std140, set = 0, binding = 0) uniform Pass {
  uvec4 info;
  uvec4 offsets[IBL_MOST_LEVELS / 4];
} pass;

layout(std430, set = 0, binding = 1) buffer Chain {
  uvec2 chain[];
};

uint level_offset(uint k) { return pass.offsets[k / 4u][k % 4u]; }
uint level_side(uint k) { return max(pass.info.x >> k, 1u); }

// A texel as binary16 R, G, B and a 0, the chain's form and the levels'.
uvec2 pack_texel(vec3 c) { return uvec2(packHalf2x16(c.rg), packHalf2x16(vec2(c.b, 0.0))); }
vec3 unpack_texel(uvec2 t) { return vec3(unpackHalf2x16(t.x), unpackHalf2x16(t.y).x); }

// Where texel p of face `face` of level k (side `side`) is stored; p runs from
// -1 to side on each axis, the border included.
uint chain_index(uint k, uint side, uint face, ivec2 p) {
  const uint w = side + 2u;
  return level_offset(k) + (face * w + uint(p.y + 1)) * w + uint(p.x + 1);
}
vec3 chain_texel(uint k, uint side, uint face, ivec2 p) {
  return unpack_texel(chain[chain_index(k, side, face, p)]);
}
void chain_store(uint k, uint side, uint face, ivec2 p, vec3 c) {
  chain[chain_index(k, side, face, p)] = pack_texel(c);
}

// Level k toward d (not zero), bilinear between texel middles.
vec3 chain_bilinear(uint k, vec3 d) {
  const uint side = level_side(k);
  const FacePos q = face_of(d);
  const vec2 p = q.uv * float(side) - 0.5;
  const vec2 corner = floor(p);
  const vec2 f = p - corner;
  // The four texels, the border's included, from the top left one's place.
  const uint at = chain_index(k, side, q.face, ivec2(corner)), row = side + 2u;
  const vec3 top = mix(unpack_texel(chain[at]), unpack_texel(chain[at + 1u]), f.x);
  const vec3 bottom = mix(unpack_texel(chain[at + row]), unpack_texel(chain[at + row + 1u]), f.x);
  return mix(top, bottom, f.y);
}

// The chain toward d at the level nearest `lod`, clamped to the chain. Every
// texel of a prefiltered level reads its samples at the same levels, so the
// rounding joins texels without a step; mixing two levels would double the cost.
vec3 chain_at(vec3 d, float lod) {
  return chain_bilinear(min(uint(max(lod, 0.0) + 0.5), pass.info.y - 1u), d);
}

// The direction through the middle of texel (x, y) of a face of `side`.
vec3 texel_dir(uint face, uvec2 texel, uint side) {
  const vec2 st = (vec2(texel) + 0.5) / float(side) * 2.0 - 1.0;
  return normalize(face_dir(face, st.x, st.y));
}

// The solid angle that the face square from (0, 0) to (s, t) subtends, on a
// face at distance 1: atan2(s t, √(s² + t² + 1)).
float corner_angle(float s, float t) { return atan(s * t, sqrt(s * s + t * t + 1.0)); }

// The exact solid angle of texel (x, y) of a face of `side`.
float texel_angle(uvec2 texel, uint side) {
  const vec2 lo = vec2(texel) / float(side) * 2.0 - 1.0;
  const vec2 hi = vec2(texel + 1u) / float(side) * 2.0 - 1.0;
  return corner_angle(hi.x, hi.y) - corner_angle(lo.x, hi.y) - corner_angle(hi.x, lo.y) +
         corner_angle(lo.x, lo.y);
}

#endif
