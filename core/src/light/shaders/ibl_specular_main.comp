#version 450
#extension GL_GOOGLE_include_directive : require
// One prefiltered level of the radiance: the GGX lobe around each texel's
// direction n, with n = v = r (the split-sum approximation's map; Karis 2013,
// "Real Shading in Unreal Engine 4"). The lobe's samples come from the CPU
// (light/ibl_lobe.h): Hammersley points importance-sampled by the GGX
// distribution, turned into directions l in the frame of n, each with its level
// of the source chain from its pdf's solid angle (filtered importance sampling,
// Křivánek and Colbert 2008), and weighted by n·l. An invocation filters
// IBL_SPECULAR_ROWS texels of one column, rows `stride` apart, each sample read
// from the lobe once for all of them.

#include "ibl_cube.glsl"

// x, y, z: the sample's l in the frame (tangent, bitangent, n); w: its level.
layout(std430, set = 0, binding = 2) readonly buffer Lobe {
  vec4 lobe[];
};
layout(std430, set = 0, binding = 3) writeonly buffer Level {
  uvec2 level[];
};

layout(local_size_x = IBL_GROUP, local_size_y = IBL_GROUP, local_size_z = 1) in;

// The frame (tangent, bitangent, n) of texel (x, y).
mat3 frame_of(uint face, uvec2 texel, uint side) {
  const vec3 n = texel_dir(face, texel, side);
  const vec3 up = abs(n.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
  const vec3 t = normalize(cross(up, n));
  return mat3(t, cross(n, t), n);
}

void main() {
  const uint side = pass.info.z, count = pass.info.w, face = gl_GlobalInvocationID.z;
  const uint stride = (side + IBL_SPECULAR_ROWS - 1u) / IBL_SPECULAR_ROWS;
  const uint x = gl_GlobalInvocationID.x, y0 = gl_GlobalInvocationID.y;
  if (x >= side || y0 >= stride) return;
  mat3 frame[IBL_SPECULAR_ROWS];
  vec3 sum[IBL_SPECULAR_ROWS];
  for (uint r = 0u; r < IBL_SPECULAR_ROWS; ++r) {
    // A row past the face filters a row inside and is not written.
    frame[r] = frame_of(face, uvec2(x, min(y0 + r * stride, side - 1u)), side);
    sum[r] = vec3(0.0);
  }
  float weight = 0.0;
  for (uint i = 0u; i < count; ++i) {
    const vec4 s = lobe[i];
    for (uint r = 0u; r < IBL_SPECULAR_ROWS; ++r) {
      sum[r] += chain_at(frame[r] * s.xyz, s.w) * s.z;
    }
    weight += s.z;
  }
  for (uint r = 0u; r < IBL_SPECULAR_ROWS; ++r) {
    const uint y = y0 + r * stride;
    const vec3 mean = weight > 0.0 ? sum[r] / weight : vec3(0.0);
    if (y < side) level[(face * side + y) * side + x] = pack_texel(mean);
  }
}
