// The atmosphere kinds: the cloud deck and the haze. The sun needs nothing of its
// own: eval draws it with light() while nothing nearer covers it, and the CPU
// hands its direction and light to the shader in sun_dir and sun_light. Lengths
// are metres in the box's frame; the eye is at (0, eye_y, 0).
#ifndef NIMBRELL_ATMOSPHERE_GLSL
#define NIMBRELL_ATMOSPHERE_GLSL

#include "noise.glsl"

// Fractal noise in a plane, about -0.5 to 0.5 whatever the octaves; z picks the
// slice, so a layer's seed moves it in all three coordinates.
float fbm2(vec2 q, uint octaves, float z) {
  vec3 s = vec3(q, z);
  float sum = 0.0, amp = 0.5, norm = 0.0;
  for (uint k = 0u; k < octaves; ++k) {
    sum += gnoise(s) * amp;
    norm += amp;
    amp *= 0.5;
    s = vec3(s.x * 2.03 + 17.1, s.y * 2.03 - 3.7, s.z + 1.7);
  }
  return sum / max(norm, 1e-5);
}

// The cloud deck, a flat sheet `height` metres above the eye, seen from o toward
// d and cut at depth: its colour, and its coverage in w. From a point on the
// water the sheet stays where the eye sees it.
vec4 clouds(vec3 o, vec3 d, float depth, uint i) {
  if (d.y <= 0.0) return vec4(0.0);
  vec4 shape = layers[i].stops[CLOUDS_SHAPE];
  float t = (eye_y + shape.x - o.y) / d.y;
  if (t <= 0.0 || t >= depth) return vec4(0.0);
  vec3 seed = layers[i].stops[CLOUDS_SEED].xyz;
  vec2 q = (o.xz + d.xz * t) / shape.y + seed.xy;
  uint octaves = to_u32(layers[i].stops[CLOUDS_DETAIL].x);
  float n = fbm2(q, octaves, seed.z) * 1.6 + 0.5;
  float e0 = 1.0 - shape.z;
  float s = max(shape.w, 0.01) * 0.5;
  float a = smoothstep(e0 - s, e0 + s, n);
  // Lit where the cloud thins toward the sun, shaded where it thickens.
  vec2 sd = p.sun_dir.xz;
  vec2 step = length(sd) > 1e-4 ? normalize(sd) * 0.12 : vec2(0.0);
  float n2 = fbm2(q + step, min(octaves, 3u), seed.z) * 1.6 + 0.5;
  float lit = clamp(0.6 + (n - n2) * 3.0, 0.0, 1.0);
  vec3 col = mix(layers[i].stops[CLOUDS_SHADE].rgb, layers[i].stops[CLOUDS_LIT].rgb, lit);
  col += p.sun_light.rgb * pow(max(dot(d, p.sun_dir.xyz), 0.0), 12.0) * 0.6;
  // The sheet thins to nothing at the horizon, where it would only shimmer.
  return vec4(col, a * smoothstep(0.0, 0.12, d.y));
}

// Aerial perspective toward d from o as far as t (FAR: the open sky, counted as
// 1e7 metres): its colour, and in w how much of what lies behind it hides. The
// air thins by e every `height` metres up, so the path is longest, and the haze
// thickest, along the horizon.
vec4 haze(vec3 o, vec3 d, float t, uint i) {
  vec4 shape = layers[i].stops[HAZE_SHAPE];
  float k = shape.x / 1000.0;
  float hh = max(shape.y, 1.0);
  float base = k * exp(-max(o.y, 0.0) / hh);
  float tt = min(t, 1e7);
  float od = base * tt;
  // The exact integral of the thinning air; level rays keep the straight line.
  if (abs(d.y) > 1e-5) od = base * hh / d.y * (1.0 - exp(clamp(-tt * d.y / hh, -80.0, 80.0)));
  float amount = 1.0 - exp(-max(od, 0.0));
  float s = pow(max(dot(d, p.sun_dir.xyz), 0.0), 8.0) * shape.z;
  return vec4(layers[i].stops[HAZE_COLOR].rgb + p.sun_light.rgb * s * 0.5, amount);
}

#endif
