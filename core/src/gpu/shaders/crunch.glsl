// The crunch: the picture snapped to the palette's colours in OKLab, the
// lightness nudged by a 4 x 4 ordered dither, optionally in big square pixels.
// Needs the palette binding declared before it.
#ifndef NIMBRELL_CRUNCH_GLSL
#define NIMBRELL_CRUNCH_GLSL

// (k + 0.5) / 16 - 0.5 for the classic 4 x 4 Bayer indices k, row by row.
const float BAYER[16] = float[16](
    -0.46875, 0.03125, -0.34375, 0.15625,
    0.28125, -0.21875, 0.40625, -0.09375,
    -0.28125, 0.21875, -0.40625, 0.09375,
    0.46875, -0.03125, 0.34375, -0.15625);

// The crunched pixel (of a face's n x n grid) that (u, v) falls in. u or v of
// exactly 1 stays in the last pixel rather than leaving the face.
vec2 crunch_index(vec2 uv, float n) {
  return clamp(floor(uv * n), vec2(0.0), vec2(max(n - 1.0, 0.0)));
}

// The direction to the middle of d's crunched pixel, so each big pixel is one
// colour sampled once.
vec3 crunched(vec3 d) {
  FacePos f = face_of(d);
  float n = p.crunch.y;
  vec2 uv = (crunch_index(f.uv, n) + 0.5) / n;
  return face_dir(f.face, uv.x * 2.0 - 1.0, uv.y * 2.0 - 1.0);
}

// The dither cell of d's crunched pixel: the six faces' big pixels side by side,
// so the dither runs on across the strip.
uvec2 crunch_cell(vec3 d) {
  FacePos f = face_of(d);
  float n = p.crunch.y;
  vec2 k = crunch_index(f.uv, n);
  return uvec2(to_u32(k.x) + f.face * to_u32(n), to_u32(k.y));
}

vec3 crunch(vec3 c, uvec2 at) {
  // Light past white keeps its brightness: matched below white, scaled back.
  float m = max(max(c.r, c.g), max(c.b, 1.0));
  vec3 q = oklab(c / m);
  q.x += BAYER[(at.y % 4u) * 4u + at.x % 4u] * p.crunch.z * p.crunch.w;
  uint n = min(to_u32(floor(p.crunch.x)), uint(palette.length()));
  float best = 1e9;
  uint found = 0u;
  for (uint k = 0u; k < n; ++k) {
    vec3 e = q - palette[k].lab.xyz;
    float dist = e.x * e.x + 2.0 * (e.y * e.y + e.z * e.z);
    if (dist < best) {
      best = dist;
      found = k;
    }
  }
  return max(linear_from_oklab(palette[found].lab.xyz), vec3(0.0)) * m;
}

#endif
