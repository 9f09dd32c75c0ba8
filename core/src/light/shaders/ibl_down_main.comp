#version 450
#extension GL_GOOGLE_include_directive : require
// One level of the source's mip chain from the level above: each texel is the
// mean of its four children weighted by their exact solid angles, so every
// level holds the same light (radiance times solid angle) as level 0.

#include "ibl_cube.glsl"

layout(local_size_x = IBL_GROUP, local_size_y = IBL_GROUP, local_size_z = 1) in;

void main() {
  const uint from = pass.info.w, side = pass.info.z, face = gl_GlobalInvocationID.z;
  const uvec2 texel = gl_GlobalInvocationID.xy;
  if (texel.x >= side || texel.y >= side) return;
  const uint above = level_side(from);
  vec3 sum = vec3(0.0);
  float weight = 0.0;
  for (uint j = 0u; j < 2u; ++j) {
    for (uint i = 0u; i < 2u; ++i) {
      const uvec2 child = texel * 2u + uvec2(i, j);
      const float w = texel_angle(child, above);
      sum += w * chain_texel(from, above, face, ivec2(child));
      weight += w;
    }
  }
  chain_store(from + 1u, side, face, ivec2(texel), sum / weight);
}
