#version 450
#extension GL_GOOGLE_include_directive : require
// The irradiance toward each texel's normal n, E(n) = ∫ L(ω) max(0, n·ω) dω
// (no 1/π, as the lighting JSON's coefficients), integrated directly over every
// texel of one level of the source chain, each by its exact solid angle: the
// table holds each source texel's direction and solid angle, in the level's
// texel order.

#include "ibl_cube.glsl"

layout(std430, set = 0, binding = 2) readonly buffer Table {
  vec4 table[];
};
layout(std430, set = 0, binding = 3) writeonly buffer Level {
  uvec2 level[];
};

layout(local_size_x = IBL_GROUP, local_size_y = IBL_GROUP, local_size_z = 1) in;

void main() {
  const uint side = pass.info.z, from = pass.info.w, face = gl_GlobalInvocationID.z;
  const uvec2 texel = gl_GlobalInvocationID.xy;
  if (texel.x >= side || texel.y >= side) return;
  const vec3 n = texel_dir(face, texel, side);
  const uint source = level_side(from);
  vec3 sum = vec3(0.0);
  uint j = 0u;
  for (uint f = 0u; f < 6u; ++f) {
    for (int y = 0; y < int(source); ++y) {
      for (int x = 0; x < int(source); ++x, ++j) {
        const vec4 w = table[j];
        sum += chain_texel(from, source, f, ivec2(x, y)) * (max(dot(n, w.xyz), 0.0) * w.w);
      }
    }
  }
  level[(face * side + texel.y) * side + texel.x] = pack_texel(sum);
}
