// The planet kind: a sphere at distance 1 toward the layer's axis, its radius
// sin(size) so its disc is size in angular radius, seen from the middle of the
// box and lit by the first visible sun (p.sun_dir, p.sun_light). Its surface is
// rock, gas, ice or lava, with a cloud shell, lights on the night side's land,
// an atmosphere (a rim on the disc, a glow past its edge) and rings that shade
// it and that it shades. Needs fbm3 and across from space.glsl.
#ifndef NIMBRELL_PLANET_GLSL
#define NIMBRELL_PLANET_GLSL

// What a planet's surface shows at a point: its colour before the sun lights it,
// and the light it gives off itself (lava cracks, night lights), linear RGB.
struct Ground {
  vec3 base;
  vec3 glow;
};

float cube_of(float x) {
  return x * x * x;
}

// How solid the rings are at rr planet radii from the middle, 0 to 1: banded,
// finely grained, with a dark gap 63% of the way out and soft inner and outer
// edges. Rings whose outer radius is not beyond the inner are none. tone is
// their colour's grain there, 0.85 to 1.15 about.
float ring_density(float rr, uint i, out float tone) {
  vec4 shape = layers[i].stops[PLANET_SHAPE];
  float a = shape.z, b = shape.w;
  tone = 0.0;
  if (rr < a || rr > b || b <= a) return 0.0;
  float x = (rr - a) / (b - a);
  float seed = layers[i].stops[PLANET_SEED].x;
  // Four gradient noises (fbm3 of one octave is gnoise).
  vec4 n = fbm3x4(vec3(x * 9.0, 0.5, seed), vec3(x * 140.0, 3.5, seed), vec3(x * 180.0, 2.5, seed),
                  vec3(rr * 40.0, 1.5, layers[i].stops[PLANET_SEED].y), uvec4(1u));
  tone = 0.85 + 0.3 * n.w;
  float bands = 0.65 + 0.2 * sin(x * 31.0 + n.x * 6.0) + 0.15 * n.y;
  float fine = 0.8 + 0.2 * n.z;
  float g = (x - 0.63) / 0.025;
  float gap = 1.0 - 0.95 * exp(-g * g);
  float fade = smoothstep(0.0, 0.04, x) * (1.0 - smoothstep(0.96, 1.0, x));
  return clamp(layers[i].stops[PLANET_RING].w * bands * fine * gap * fade, 0.0, 1.0);
}

// The surface at the normal ln in the planet's own frame (its pole up, y), where
// the sun's cosine is ndl. Only rock has land, so only rock shows night lights.
Ground planet_surface(vec3 ln, uint i, float ndl) {
  vec3 offset = layers[i].stops[PLANET_SEED].xyz;
  vec3 s = ln + offset;
  uint detail = to_u32(layers[i].stops[PLANET_SHAPE].y);
  vec3 low = layers[i].stops[PLANET_LOW].rgb;
  vec3 high = layers[i].stops[PLANET_HIGH].rgb;
  Ground g = Ground(vec3(0.0), vec3(0.0));
  float land = 0.0;
  // Each surface reads two noises: its shape at its own scale with the layer's
  // detail, and a second for its swirls, cracks or grain; the clouds and the
  // towns are read only when there are any.
  uint surface = to_u32(layers[i].stops[PLANET_POLE].w);
  vec3 at = s * 2.5, at2 = s * 14.0;
  uint octaves2 = 3u;
  if (surface == SURFACE_GAS) {
    at = s * vec3(3.0, 1.5, 3.0);
    at2 = vec3(ln.y * 6.0, 0.0, s.x * 0.1) + offset;
    octaves2 = 2u;
  } else if (surface == SURFACE_ICE) {
    at = s * 3.0;
    at2 = s * 5.0 + vec3(3.3);
    octaves2 = 4u;
  } else if (surface == SURFACE_LAVA) {
    at = s * 3.0;
    at2 = s * 4.0 + vec3(1.9);
    octaves2 = detail;
  }
  float cover = layers[i].stops[PLANET_NIGHT].w;
  vec3 night = layers[i].stops[PLANET_NIGHT].rgb;
  bool lit_towns = dot(night, night) > 0.0;
  // Two rounds through one call: the surface's two noises, the clouds and the
  // towns' regions; then the towns themselves (fbm3 of one octave is gnoise).
  vec3 at3 = s * 4.0 + vec3(7.7), at4 = s * 30.0;
  uvec4 octaves = uvec4(detail, octaves2, cover > 0.0 ? 6u : 0u, lit_towns ? 4u : 0u);
  vec4 f;
  float towns = 0.0;
  [[dont_unroll]] for (int stage = 0; stage < 2; ++stage) {
    vec4 r = fbm3x4(at, at2, at3, at4, octaves);
    if (stage == 0) {
      f = r;
      at = s * 1500.0;
      octaves = uvec4(lit_towns ? 1u : 0u, 0u, 0u, 0u);
    } else {
      towns = r.x;
    }
  }
  float n = f.x, n2 = f.y;
  float h = n * 1.7 + 0.5;
  if (surface == SURFACE_GAS) {
    // Bands round the pole, swirled.
    float band = 0.5 + 0.5 * sin((ln.y + n * 0.12) * 26.0 + n2 * 4.0);
    g.base = linear_from_oklab(mix(oklab(low), oklab(high), band));
  } else if (surface == SURFACE_ICE) {
    // Pale and smooth, cracked in the low colour.
    g.base = linear_from_oklab(mix(oklab(low), oklab(high), smoothstep(0.25, 0.75, h)));
    float crack = 1.0 - smoothstep(0.0, 0.03, abs(n2));
    g.base = mix(g.base, low * 0.6, crack * 0.7);
  } else if (surface == SURFACE_LAVA) {
    // A dark crust; the cracks glow by themselves.
    g.base = low * (0.6 + 0.6 * h);
    g.glow = high * cube_of(clamp(1.0 - abs(n2) * 14.0, 0.0, 1.0));
  } else {
    // Rock, and any other code: seas in the low colour, land in the high.
    land = smoothstep(0.47, 0.53, h);
    g.base = linear_from_oklab(mix(oklab(low), oklab(high), land)) * (0.85 + 0.3 * (n2 + 0.5));
  }
  float clear = 1.0;
  if (cover > 0.0) {
    float cl = smoothstep(1.0 - cover, 1.25 - cover, f.z * 1.7 + 0.5);
    g.base = mix(g.base, vec3(0.85), cl);
    clear = 1.0 - cl;
  }
  if (lit_towns) {
    // Towns as fine points gathered in regions, on clear land, fading in past
    // the terminator.
    float region = smoothstep(0.45, 0.65, f.w * 1.7 + 0.5);
    float lights = region * cube_of(max(towns, 0.0) * 2.0) * land * clear;
    g.glow += night * lights * (1.0 - smoothstep(-0.15, 0.05, ndl));
  }
  return g;
}

// The planet over c, with coverage 1. Where d meets the disc, depth becomes 1e20
// so that later space layers and suns hide behind it; the rings and the glow
// past the edge leave it, and what lies behind them shows through.
vec4 planet(vec3 d, vec3 c, inout float depth, uint i) {
  vec3 centre = layers[i].axis.xyz;
  vec3 pole = layers[i].stops[PLANET_POLE].xyz;
  vec4 shape = layers[i].stops[PLANET_SHAPE];
  vec4 air = layers[i].stops[PLANET_AIR];
  float r = shape.x;
  vec3 sun = p.sun_dir.xyz;
  bool rings = shape.w > shape.z;

  // The near side of the sphere along d; FAR where d misses it or points away.
  float b = dot(d, centre);
  float h2 = max(1.0 - b * b, 0.0);
  float tp = FAR;
  if (b > 0.0 && h2 < r * r) tp = b - sqrt(r * r - h2);
  vec3 pos = tp < FAR ? d * tp : centre;  // the point on the disc, and its normal
  vec3 n = (pos - centre) / r;

  // Where the rings are looked up, in planet radii from the middle (-1: nowhere):
  // x where the way from the disc's point toward the sun crosses their plane
  // (their shadow on the disc), y where d crosses it in front of the disc or
  // beside it (behind the disc they are hidden).
  vec2 rr = vec2(-1.0);
  float dn_sun = dot(sun, pole);
  if (tp < FAR && rings && abs(dn_sun) > 1e-4) {
    float s2 = dot(centre - pos, pole) / dn_sun;
    if (s2 > 0.0) rr.x = length(pos + sun * s2 - centre) / r;
  }
  float dn = dot(d, pole);
  float tr = 0.0;
  if (rings && abs(dn) > 1e-5) {
    tr = dot(centre, pole) / dn;
    if (tr > 0.0 && tr < tp) rr.y = length(d * tr - centre) / r;
  }
  // Both through one call: the driver inlines each call of the rings' noise.
  vec2 dens, tone;
  [[dont_unroll]] for (int k = 0; k < 2; ++k) dens[k] = ring_density(rr[k], i, tone[k]);

  if (tp < FAR) {
    depth = 1e20;
    vec3 f0, f1;
    across(pole, f0, f1);
    vec3 ln = vec3(dot(n, f0), dot(n, pole), dot(n, f1));
    float ndl = dot(n, sun);
    Ground g = planet_surface(ln, i, ndl);
    float diff = smoothstep(-0.06, 1.0, ndl);
    float shade = 1.0 - dens.x * 0.85;
    vec3 col = g.base * p.sun_light.rgb * diff * shade + g.glow;
    // The atmosphere's rim, fading out on the night side; full from thickness 0.1.
    if (air.w > 0.0) {
      col += air.rgb * cube_of(1.0 - clamp(dot(n, -d), 0.0, 1.0)) * smoothstep(-0.3, 0.4, ndl) * min(air.w * 10.0, 1.0);
    }
    c = col;
  } else if (air.w > 0.0 && b > 0.0) {
    // The glow past the edge, reaching air radii out, brightest on the sun's side
    // and against the sun when it is behind.
    float x = (sqrt(h2) - r) / (r * air.w);
    if (x < 1.0) {
      vec3 nc = normalize(d * b - centre);
      float back = max(dot(d, sun), 0.0);
      float lit = smoothstep(-0.35, 0.3, dot(nc, sun)) + back * back * back * back;
      c += air.rgb * cube_of(1.0 - x) * lit;
    }
  }

  if (dens.y > 0.0) {
    // The planet's shadow: the way from the ring's point q to the sun passes through it.
    vec3 oc = centre - d * tr;
    float bc = dot(sun, oc);
    float lit = (bc > 0.0 && dot(oc, oc) - bc * bc < r * r) ? 0.06 : 1.0;
    vec3 ring = layers[i].stops[PLANET_RING].rgb * tone.y * p.sun_light.rgb *
                (0.3 + 0.7 * abs(dot(pole, sun))) * lit;
    c = mix(c, ring, dens.y);
  }
  return vec4(c, 1.0);
}

#endif
