#version 450
// Pass 1 of the heightmap: the raw height of every texel, fractal noise (rolling
// or ridged) with craters and dunes added.
#extension GL_GOOGLE_include_directive : require

#include "heightmap.glsl"

layout(local_size_x = HEIGHT_GROUP, local_size_y = HEIGHT_GROUP) in;

void main() {
  uint n = side();
  uvec2 id = gl_GlobalInvocationID.xy;
  if (id.x >= n || id.y >= n) return;
  vec2 uv = (vec2(id) + 0.5) / float(n);

  int period = 8;  // the largest hills: 8 across the tile
  float amp = 1.0, norm = 0.0, fb = 0.0, rg = 0.0, weight = 1.0;
  uint octaves = clamp(gen.info.y, 1u, 8u);
  for (uint o = 0u; o < octaves; ++o) {
    float v = tile_noise(uv * float(period), period, gen.info.z + o * 7919u);
    fb += v * amp;
    // Ridged: sharp crests where the noise crosses zero, and the finer octaves
    // only on the crests.
    float r = 1.0 - abs(v) * 1.4;
    r *= r;
    rg += r * amp * weight;
    weight = clamp(r * 1.5, 0.0, 1.0);
    norm += amp;
    amp *= 0.5;
    period *= 2;
  }
  float h = mix(fb / norm, rg / norm, gen.shape.x);
  if (gen.more.x > 0.0) h += craters(uv, gen.info.z) * gen.more.x;
  if (gen.more.y > 0.0) h += dunes(uv, gen.more.y, gen.info.z) * gen.more.z;
  heights_out[id.y * n + id.x] = h;
}
