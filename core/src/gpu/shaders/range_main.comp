#version 450
// Pass 2 of the heightmap: the lowest and the highest raw height, by one
// workgroup striding over the whole map, then a shared-memory tree.
#extension GL_GOOGLE_include_directive : require

#include "heightmap.glsl"

layout(local_size_x = RANGE_GROUP) in;

// The same map read four heights at a time: the software driver runs the one
// workgroup on one core, where a quarter of the loads halves the pass's time.
layout(std430, set = 0, binding = BINDING_HEIGHTS_OUT) readonly buffer HeightQuadsBlock {
  vec4 height_quads[];
};

shared float lows[RANGE_GROUP];
shared float highs[RANGE_GROUP];

void main() {
  uint li = gl_LocalInvocationIndex;
  uint n = side();
  uint count = n * n;
  float lo = 1e30, hi = -1e30;
  uint quads = count / 4u;
  for (uint i = li; i < quads; i += uint(RANGE_GROUP)) {
    vec4 h = height_quads[i];
    lo = min(lo, min(min(h.x, h.y), min(h.z, h.w)));
    hi = max(hi, max(max(h.x, h.y), max(h.z, h.w)));
  }
  // The last one to three heights of a side not divisible by 2.
  uint i = quads * 4u + li;
  if (i < count) {
    lo = min(lo, heights_out[i]);
    hi = max(hi, heights_out[i]);
  }
  lows[li] = lo;
  highs[li] = hi;
  barrier();
  for (uint s = uint(RANGE_GROUP) / 2u; s > 0u; s >>= 1) {
    if (li < s) {
      lows[li] = min(lows[li], lows[li + s]);
      highs[li] = max(highs[li], highs[li + s]);
    }
    barrier();
  }
  if (li == 0u) {
    range[0] = lows[0];
    range[1] = highs[0];
  }
}
