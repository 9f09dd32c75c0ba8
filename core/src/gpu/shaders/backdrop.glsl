// The backdrop kinds, which depend on the direction alone: gradient, calibration,
// light, band and noise. Each takes the direction d in the box's frame and the
// index i of its packed record; angles are radians as packed.
#ifndef NIMBRELL_BACKDROP_GLSL
#define NIMBRELL_BACKDROP_GLSL

// Coverage across a shape's edge, from the signed angular distance to it
// (negative inside): centred on the edge and as wide as the softness, so the
// edge itself is always covered by half.
float edge(float dist, float softness) {
  float s = max(softness, 1e-5) * 0.5;
  return 1.0 - smoothstep(-s, s, dist);
}

// Distance from q to the segment a-b.
float seg(vec2 q, vec2 a, vec2 b) {
  vec2 ba = b - a;
  float h = clamp(dot(q - a, ba) / dot(ba, ba), 0.0, 1.0);
  return length(q - a - ba * h);
}

// Colour stops along the axis, blended in OKLab so the steps look even. At and
// past the end stops the colour is returned exactly, intensity and all.
vec3 gradient(vec3 d, uint i) {
  float t = dot(d, layers[i].axis.xyz) * 0.5 + 0.5;
  uint n = min(layers[i].count, uint(LAYER_STOPS));
  if (n == 0u) return vec3(0.0);
  if (t <= layers[i].stops[0].w || n == 1u) return layers[i].stops[0].rgb;
  if (t >= layers[i].stops[n - 1u].w) return layers[i].stops[n - 1u].rgb;
  for (uint k = 0u; k + 1u < n; ++k) {
    vec4 a = layers[i].stops[k];
    vec4 b = layers[i].stops[k + 1u];
    if (t <= b.w) {
      float f = b.w <= a.w ? 1.0 : (t - a.w) / (b.w - a.w);
      return linear_from_oklab(mix(oklab(a.rgb), oklab(b.rgb), f));
    }
  }
  return layers[i].stops[n - 1u].rgb;
}

// The calibration faces' base colours, linear, by face index.
const vec3 CALIBRATION[6] = vec3[6](
    vec3(0.62, 0.08, 0.06), vec3(0.16, 0.02, 0.02),
    vec3(0.10, 0.48, 0.10), vec3(0.02, 0.12, 0.02),
    vec3(0.08, 0.16, 0.66), vec3(0.02, 0.03, 0.18));

// Distance from (u, v) (from the top left) to the nearest stroke of a face's
// label: its sign, its letter, and an arrow pointing to the top of the image.
float label_dist(vec2 q, uint face) {
  const float w = 0.15, y0 = 0.45, y1 = 0.67, ym = 0.56;
  const float sx0 = 0.32, sx1 = 0.47, sm = 0.395;
  const float lx0 = 0.53, lx1 = 0.68, lm = 0.605;
  float dist = seg(q, vec2(sx0, ym), vec2(sx1, ym));
  if ((face & 1u) == 0u) dist = min(dist, seg(q, vec2(sm, ym - w / 2.0), vec2(sm, ym + w / 2.0)));
  uint letter = face / 2u;
  if (letter == 0u) {
    dist = min(dist, seg(q, vec2(lx0, y0), vec2(lx1, y1)));
    dist = min(dist, seg(q, vec2(lx1, y0), vec2(lx0, y1)));
  } else if (letter == 1u) {
    dist = min(dist, seg(q, vec2(lx0, y0), vec2(lm, ym)));
    dist = min(dist, seg(q, vec2(lx1, y0), vec2(lm, ym)));
    dist = min(dist, seg(q, vec2(lm, ym), vec2(lm, y1)));
  } else {
    dist = min(dist, seg(q, vec2(lx0, y0), vec2(lx1, y0)));
    dist = min(dist, seg(q, vec2(lx1, y0), vec2(lx0, y1)));
    dist = min(dist, seg(q, vec2(lx0, y1), vec2(lx1, y1)));
  }
  dist = min(dist, seg(q, vec2(0.5, 0.12), vec2(0.5, 0.36)));
  dist = min(dist, seg(q, vec2(0.5, 0.12), vec2(0.44, 0.19)));
  dist = min(dist, seg(q, vec2(0.5, 0.12), vec2(0.56, 0.19)));
  return dist;
}

// Each face in its colour with a grid of eighths, a dark frame, and its name in
// white under an arrow to the top of its image.
vec3 calibration(vec3 d) {
  FacePos f = face_of(d);
  vec2 uv = f.uv;
  vec3 c = CALIBRATION[min(f.face, 5u)];
  vec2 g = abs(fract(uv * 8.0 + 0.5) - 0.5) / 8.0;
  c = mix(c, c * 0.45, 1.0 - smoothstep(0.0015, 0.004, min(g.x, g.y)));
  float e = min(min(uv.x, 1.0 - uv.x), min(uv.y, 1.0 - uv.y));
  c = mix(c, vec3(0.01), 1.0 - smoothstep(0.006, 0.012, e));
  float dist = label_dist(uv, f.face);
  c = mix(c, vec3(0.005), 1.0 - smoothstep(0.024, 0.03, dist));
  c = mix(c, vec3(1.0), 1.0 - smoothstep(0.014, 0.019, dist));
  return c;
}

// atan(y, x) with atan(0, 0) = 0, which GLSL leaves undefined.
float atan2_safe(float y, float x) {
  return (x == 0.0 && y == 0.0) ? 0.0 : atan(y, x);
}

// asin(x) for x in -1..1, through atan: some drivers' asin is off by up to 4e-4
// radians above 0.5, a visible step in a soft edge at 30 degrees.
float asin_exact(float x) {
  x = clamp(x, -1.0, 1.0);
  return atan(x, sqrt(max(1.0 - x * x, 0.0)));
}

// A shape of light (disc, ring or rounded rectangle) with its glow: the light's
// colour, and its coverage in w. Suns are drawn by it too, as discs.
vec4 light(vec3 d, uint i) {
  vec3 f = layers[i].axis.xyz;
  vec4 s2 = layers[i].stops[LIGHT_SHAPE];
  vec4 s3 = layers[i].stops[LIGHT_EDGE];
  uint shape = to_u32(s2.x);
  vec2 size = s2.yz;
  float thick = s2.w;
  float corner = s3.x;
  float soft = s3.y;
  float glow = s3.z;
  float reach = s3.w;
  float dist;
  if (shape == SHAPE_RECT) {
    // Angles across and up from the middle: straight sides however wide, and
    // 360 degrees across runs all the way round as a band.
    float x = atan2_safe(dot(d, layers[i].stops[LIGHT_ACROSS].xyz), dot(d, f));
    // A rectangle 360 degrees across closes round on itself: the across angle
    // wraps at the back instead of meeting an edge, which would notch the band
    // there by half its coverage across the softness.
    if (size.x >= 6.28318) x = 0.0;
    float y = asin_exact(dot(d, layers[i].stops[LIGHT_UP].xyz));
    float r = min(corner, 0.5 * min(size.x, size.y));
    vec2 q = abs(vec2(x, y)) - (size * 0.5 - vec2(r));
    dist = length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0) - r;
  } else {
    // The angle from the middle: acos(dot(d, f)) in exact arithmetic, but acos
    // loses digits near 0 (some drivers' by 3e-5 radians, a visible share of a
    // sun's softness); the angle between the vectors through atan keeps them.
    float theta = atan2_safe(length(cross(d, f)), dot(d, f));
    if (shape == SHAPE_RING) dist = abs(theta - size.x) - thick * 0.5;
    else dist = theta - size.x;
  }
  float a = edge(dist, soft);
  float g = (glow > 0.0 && reach > 0.0) ? glow * exp(-max(dist, 0.0) / reach) : 0.0;
  return vec4(layers[i].stops[LIGHT_COLOR].rgb, a + g * (1.0 - a));
}

// A band round the great circle about the axis, or with the floor flag
// everything below the band's upper edge.
vec4 band(vec3 d, uint i) {
  vec4 s0 = layers[i].stops[BAND_SHAPE];
  float e = asin_exact(dot(d, layers[i].axis.xyz));
  float dist = s0.w > 0.5 ? e - s0.x - s0.y * 0.5 : abs(e - s0.x) - s0.y * 0.5;
  return vec4(layers[i].stops[BAND_COLOR].rgb, edge(dist, s0.z));
}

// Fractal noise on the direction itself (no seam, no pole) between the low and
// high colours, mixed in OKLab.
vec3 noise(vec3 d, uint i) {
  vec4 s0 = layers[i].stops[NOISE_SHAPE];
  vec3 q = d * s0.x + layers[i].stops[NOISE_SEED].xyz;
  uint octaves = to_u32(s0.y);
  float sum = 0.0, amp = 0.5, norm = 0.0;
  for (uint k = 0u; k < octaves; ++k) {
    sum += gnoise(q) * amp;
    norm += amp;
    amp *= 0.5;
    q = q * 2.03 + vec3(17.1, -3.7, 9.2);
  }
  float n = clamp(sum / max(norm, 1e-5) * 1.6 * s0.z + 0.5, 0.0, 1.0);
  return linear_from_oklab(mix(oklab(layers[i].stops[NOISE_LOW].rgb), oklab(layers[i].stops[NOISE_HIGH].rgb), n));
}

#endif
