#version 450
// Pass 2 of the heightmap: the lowest and the highest raw height, by one
// workgroup striding over the whole map, then a shared-memory tree.
#extension GL_GOOGLE_include_directive : require

#include "heightmap.glsl"

layout(local_size_x = RANGE_GROUP) in;

shared float lows[RANGE_GROUP];
shared float highs[RANGE_GROUP];

void main() {
  uint li = gl_LocalInvocationIndex;
  uint n = side();
  uint count = n * n;
  float lo = 1e30, hi = -1e30;
  for (uint i = li; i < count; i += uint(RANGE_GROUP)) {
    float h = heights_out[i];
    lo = min(lo, h);
    hi = max(hi, h);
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
