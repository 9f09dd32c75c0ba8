#version 450
#extension GL_GOOGLE_include_directive : require
// Fills the border of every face of one level of the chain (light/ibl_constants.h)
// from the neighbouring faces: a border texel takes the texel whose middle is
// nearest the direction through its own middle, the face's plane extended past
// the edge. It reads only the faces' insides, so one dispatch fills them all.

#include "ibl_cube.glsl"

layout(local_size_x = IBL_GROUP, local_size_y = IBL_GROUP, local_size_z = 1) in;

void main() {
  const uint k = pass.info.w, side = pass.info.z, face = gl_GlobalInvocationID.z;
  const ivec2 p = ivec2(gl_GlobalInvocationID.xy) - 1;
  const int n = int(side);
  if (p.x > n || p.y > n) return;
  if (p.x >= 0 && p.y >= 0 && p.x < n && p.y < n) return;
  const vec2 st = (vec2(p) + 0.5) / float(side) * 2.0 - 1.0;
  const FacePos q = face_of(face_dir(face, st.x, st.y));
  const ivec2 from = clamp(ivec2(floor(q.uv * float(side))), ivec2(0), ivec2(n - 1));
  chain_store(k, side, face, p, chain_texel(k, side, q.face, from));
}
