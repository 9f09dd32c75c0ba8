#version 450
#extension GL_GOOGLE_include_directive : require
// The irradiance toward each texel's normal n, E(n) = ∫ L(ω) max(0, n·ω) dω
// (no 1/π, as the lighting JSON's coefficients), integrated directly over every
// texel of one level of the source chain, each by its exact solid angle: the
// table holds each source texel's direction and solid angle, in the level's
// texel order. An invocation integrates IBL_IRRADIANCE_ROWS texels of one
// column at once, rows `stride` apart: the loop and its two reads a source
// texel, the same for every invocation, are most of the cost.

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
  const uint stride = (side + IBL_IRRADIANCE_ROWS - 1u) / IBL_IRRADIANCE_ROWS;
  const uint x = gl_GlobalInvocationID.x, y0 = gl_GlobalInvocationID.y;
  if (x >= side || y0 >= stride) return;
  vec3 n[IBL_IRRADIANCE_ROWS];
  vec3 sum[IBL_IRRADIANCE_ROWS];
  for (uint r = 0u; r < IBL_IRRADIANCE_ROWS; ++r) {
    // A row past the face integrates a row inside and is not written.
    n[r] = texel_dir(face, uvec2(x, min(y0 + r * stride, side - 1u)), side);
    sum[r] = vec3(0.0);
  }
  const uint source = level_side(from);
  uint j = 0u;
  for (uint f = 0u; f < 6u; ++f) {
    for (int sy = 0; sy < int(source); ++sy) {
      for (int sx = 0; sx < int(source); ++sx, ++j) {
        const vec4 w = table[j];
        const vec3 light = chain_texel(from, source, f, ivec2(sx, sy)) * w.w;
        for (uint r = 0u; r < IBL_IRRADIANCE_ROWS; ++r) {
          sum[r] += light * max(dot(n[r], w.xyz), 0.0);
        }
      }
    }
  }
  for (uint r = 0u; r < IBL_IRRADIANCE_ROWS; ++r) {
    const uint y = y0 + r * stride;
    if (y < side) level[(face * side + y) * side + x] = pack_texel(sum[r]);
  }
}
