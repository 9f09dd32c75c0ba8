#version 450
#extension GL_GOOGLE_include_directive : require
// One prefiltered level of the radiance: the GGX lobe around each texel's
// direction n, with n = v = r (the split-sum approximation's map; Karis 2013,
// "Real Shading in Unreal Engine 4"). The lobe's samples come from the CPU
// (light/ibl_lobe.h): Hammersley points importance-sampled by the GGX
// distribution, turned into directions l in the frame of n, each with its level
// of the source chain from its pdf's solid angle (filtered importance sampling,
// Křivánek and Colbert 2008), and weighted by n·l.

#include "ibl_cube.glsl"

// x, y, z: the sample's l in the frame (tangent, bitangent, n); w: its level.
layout(std430, set = 0, binding = 2) readonly buffer Lobe {
  vec4 lobe[];
};
layout(std430, set = 0, binding = 3) writeonly buffer Level {
  uvec2 level[];
};

layout(local_size_x = IBL_GROUP, local_size_y = IBL_GROUP, local_size_z = 1) in;

void main() {
  const uint side = pass.info.z, count = pass.info.w, face = gl_GlobalInvocationID.z;
  const uvec2 texel = gl_GlobalInvocationID.xy;
  if (texel.x >= side || texel.y >= side) return;
  const vec3 n = texel_dir(face, texel, side);
  const vec3 up = abs(n.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
  const vec3 t = normalize(cross(up, n));
  const vec3 b = cross(n, t);
  vec3 sum = vec3(0.0);
  float weight = 0.0;
  for (uint i = 0u; i < count; ++i) {
    const vec4 s = lobe[i];
    sum += chain_at(t * s.x + b * s.y + n * s.z, s.w) * s.z;
    weight += s.z;
  }
  const vec3 mean = weight > 0.0 ? sum / weight : vec3(0.0);
  level[(face * side + texel.y) * side + texel.x] = pack_texel(mean);
}
