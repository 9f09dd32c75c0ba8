#version 450
#extension GL_GOOGLE_include_directive : require
// Projects one rendered cube face onto the nine real spherical harmonics of
// order 2: each workgroup sums, over its 8 × 8 texels, the radiance times each
// basis function times the texel's solid angle, and writes that partial sum;
// the caller adds the partials of all groups and faces.

#include "../sh9_constants.h"
#include "../../gpu/shaders/cube_faces.glsl"

layout(set = 0, binding = 0, rgba16f) uniform readonly image2D face_tex;
// x the face (0 to 5), y its side in pixels, z the index of this face's first
// partial in `partials`.
layout(std140, set = 0, binding = 1) uniform Projection {
  uvec4 info;
} projection;
layout(std430, set = 0, binding = 2) writeonly buffer Partials {
  vec4 partials[];
};

layout(local_size_x = SH9_GROUP, local_size_y = SH9_GROUP, local_size_z = 1) in;

const uint kTexels = SH9_GROUP * SH9_GROUP;
shared vec4 sums[kTexels][SH9_PARTIAL_VEC4S];

// The solid angle that the face square from (0, 0) to (s, t) subtends, on a
// face at distance 1: atan2(s t, √(s² + t² + 1)).
float corner(float s, float t) { return atan(s * t, sqrt(s * s + t * t + 1.0)); }

void main() {
  const uint face = projection.info.x, size = projection.info.y;
  const uvec2 texel = gl_GlobalInvocationID.xy;
  const uint me = gl_LocalInvocationIndex;
  for (uint k = 0; k < SH9_PARTIAL_VEC4S; ++k) sums[me][k] = vec4(0.0);
  if (texel.x < size && texel.y < size) {
    const float n = float(size);
    const float s0 = float(texel.x) / n * 2.0 - 1.0, s1 = float(texel.x + 1u) / n * 2.0 - 1.0;
    const float t0 = float(texel.y) / n * 2.0 - 1.0, t1 = float(texel.y + 1u) / n * 2.0 - 1.0;
    // The exact solid angle of the texel (the four corners' terms), which sums
    // to 4π over the cube.
    const float w = corner(s1, t1) - corner(s0, t1) - corner(s1, t0) + corner(s0, t0);
    const vec3 d = normalize(face_dir(face, (s0 + s1) * 0.5, (t0 + t1) * 0.5));
    // A texel that holds no finite light counts as black; the brightest finite
    // half is the most one texel holds.
    vec3 radiance = imageLoad(face_tex, ivec2(texel)).rgb;
    for (int c = 0; c < 3; ++c) {
      if (isnan(radiance[c]) || isinf(radiance[c])) radiance[c] = 0.0;
    }
    const vec3 lw = clamp(radiance, 0.0, 65504.0) * w;
    const float x = d.x, y = d.y, z = d.z;
    const float basis[9] = float[9](
        float(SH_C0), float(SH_C1) * y, float(SH_C1) * z, float(SH_C1) * x,
        float(SH_C2) * x * y, float(SH_C2) * y * z, float(SH_C3) * (3.0 * z * z - 1.0),
        float(SH_C2) * x * z, float(SH_C4) * (x * x - y * y));
    for (uint k = 0; k < 9; ++k) sums[me][k] = vec4(lw * basis[k], 0.0);
    sums[me][9] = vec4(w, 0.0, 0.0, 0.0);
  }
  barrier();
  for (uint stride = kTexels / 2; stride > 0; stride /= 2) {
    if (me < stride) {
      for (uint k = 0; k < SH9_PARTIAL_VEC4S; ++k) sums[me][k] += sums[me + stride][k];
    }
    barrier();
  }
  if (me == 0) {
    const uint groups_x = (size + SH9_GROUP - 1) / SH9_GROUP;
    const uint group = projection.info.z + gl_WorkGroupID.y * groups_x + gl_WorkGroupID.x;
    for (uint k = 0; k < SH9_PARTIAL_VEC4S; ++k) partials[group * SH9_PARTIAL_VEC4S + k] = sums[0][k];
  }
}
