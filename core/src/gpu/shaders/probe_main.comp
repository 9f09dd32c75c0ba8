#version 450
#extension GL_GOOGLE_include_directive : require
// Evaluates the sky toward a list of world directions (not necessarily unit):
// probe_out[i] = (eval(probe_in[i].xyz), 1).

#include "bindings.glsl"

layout(std430, set = 0, binding = BINDING_PROBE_IN) readonly buffer ProbeInBlock {
  vec4 probe_in[];
};

layout(std430, set = 0, binding = BINDING_PROBE_OUT) buffer ProbeOutBlock {
  vec4 probe_out[];
};

#include "eval.glsl"

layout(local_size_x = PROBE_GROUP, local_size_y = 1, local_size_z = 1) in;

void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i >= uint(probe_in.length())) return;
  probe_out[i] = vec4(eval(probe_in[i].xyz), 1.0);
}
