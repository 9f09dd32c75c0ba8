#version 450
#extension GL_GOOGLE_include_directive : require
// For the tests only: runs the frame's face functions on a list of inputs.
// An input with w = 0 is a direction d: out = (face_of(d).uv, face_of(d).face, 0).
// An input with w = f + 1 is (s, t) on face f: out = (face_dir(f, s, t), 0).

#include "bindings.glsl"

layout(std430, set = 0, binding = BINDING_PROBE_IN) readonly buffer ProbeInBlock {
  vec4 probe_in[];
};

layout(std430, set = 0, binding = BINDING_PROBE_OUT) buffer ProbeOutBlock {
  vec4 probe_out[];
};

#include "frame.glsl"
#include "noise.glsl"

layout(local_size_x = PROBE_GROUP, local_size_y = 1, local_size_z = 1) in;

void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i >= uint(probe_in.length())) return;
  vec4 q = probe_in[i];
  if (q.w < 0.5) {
    FacePos f = face_of(q.xyz);
    probe_out[i] = vec4(f.uv, float(f.face), 0.0);
  } else {
    probe_out[i] = vec4(face_dir(to_u32(q.w - 1.0), q.x, q.y), 0.0);
  }
}
