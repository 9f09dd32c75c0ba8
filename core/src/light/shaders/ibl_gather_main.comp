#version 450
#extension GL_GOOGLE_include_directive : require
// Copies one rendered face (the export's face image) into the chain's level 0.
// Light that is not finite counts as black and is limited to the largest half,
// so one broken texel cannot spread through the filters.

#include "ibl_cube.glsl"

layout(set = 0, binding = 2, rgba16f) uniform readonly image2D face_tex;

layout(local_size_x = IBL_GROUP, local_size_y = IBL_GROUP, local_size_z = 1) in;

void main() {
  const uint side = pass.info.z, face = pass.info.w;
  const uvec2 texel = gl_GlobalInvocationID.xy;
  if (texel.x >= side || texel.y >= side) return;
  vec3 c = imageLoad(face_tex, ivec2(texel)).rgb;
  for (int i = 0; i < 3; ++i) {
    if (isnan(c[i])) c[i] = 0.0;
  }
  c = clamp(c, 0.0, 65504.0);
  chain_store(0u, side, face, ivec2(texel), c);
}
