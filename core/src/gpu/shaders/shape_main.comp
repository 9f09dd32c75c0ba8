#version 450
// Pass 3 of the heightmap: every raw height scaled to 0..1 by the range, raised
// to the power and cut into terraces.
#extension GL_GOOGLE_include_directive : require

#include "heightmap.glsl"

layout(local_size_x = HEIGHT_GROUP, local_size_y = HEIGHT_GROUP) in;

void main() {
  uint n = side();
  uvec2 id = gl_GlobalInvocationID.xy;
  if (id.x >= n || id.y >= n) return;
  uint i = id.y * n + id.x;
  // A flat map has no range: the floor keeps it at 0 rather than NaN.
  float h = clamp((heights_out[i] - range[0]) / max(range[1] - range[0], 1e-6), 0.0, 1.0);
  // Above 1 flat valleys and steep peaks, below 1 plateaus; 0 stays 0 (pow(0, y)
  // goes through log2(0)).
  h = h > 0.0 ? pow(h, gen.shape.y) : 0.0;
  float steps = gen.shape.z;
  if (steps > 0.0) {
    // Flat steps, the risers between them as soft as asked (canyons and mesas).
    float s = h * steps;
    float soft = max(gen.shape.w, 0.001) * 0.5;
    h = (floor(s) + smoothstep(0.5 - soft, 0.5 + soft, fract(s))) / steps;
  }
  heights_out[i] = clamp(h, 0.0, 1.0);
}
