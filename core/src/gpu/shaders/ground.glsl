// The ground: the land read from the heightmap, the eye's height, and the
// terrain, water and lava kinds. The land is the heightmap tiled without end,
// ground.y metres high and lowered round the eye by the basin; the terrain is
// ray-marched and shaded by height, slope, sun, shadow and sky. Water and lava
// are flat at their levels. Each kind returns its colour and coverage and moves
// depth to the surface it draws, so the nearest surface shows whatever the
// order of the layers.
#ifndef NIMBRELL_GROUND_GLSL
#define NIMBRELL_GROUND_GLSL

#include "frame.glsl"
#include "noise.glsl"
#include "sky_walks.glsl"

// c wrapped into 0..n-1 (n > 0). GLSL leaves % undefined for negative operands,
// so negative coordinates are folded over before it.
int wrap_texel(int c, int n) {
  return c >= 0 ? c % n : n - 1 - (-(c + 1)) % n;
}

// The heightmap's value, 0 to 1, at integer texel coordinates wrapped into the map.
float height_texel(ivec2 c) {
  int n = max(int(p.ground.w), 1);
  return heights[wrap_texel(c.y, n) * n + wrap_texel(c.x, n)];
}

// The land's height in metres under the point (x, z), filtered bilinearly by
// hand from the map (texel k's centre lies (k + 0.5) tile / side metres out).
float ground(vec2 xz) {
  vec2 uv = xz / p.ground.x * p.ground.w - 0.5;
  vec2 cell = floor(uv);
  vec2 f = uv - cell;
  // Far points (a mirror's ray near the horizon) would overflow the integers;
  // any texel does there, as long as it is one of the map's.
  ivec2 i = ivec2(clamp(cell, vec2(-1e9), vec2(1e9)));
  float h = mix(mix(height_texel(i), height_texel(i + ivec2(1, 0)), f.x),
                mix(height_texel(i + ivec2(0, 1)), height_texel(i + ivec2(1, 1)), f.x), f.y);
  float g = h * p.ground.y;
  if (p.basin.y > 0.0) {
    float r = length(xz) / max(p.basin.x, 1.0);
    g *= 1.0 - p.basin.y * exp(-r * r);
  }
  return g;
}

// The eye stands ground.z above the land and any liquid's level.
float eye_height() {
  float g = 0.0;
  if (uses(KIND_TERRAIN) && p.ground.x > 0.0) g = ground(vec2(0.0));  // only a terrain sets x
  if (p.basin.w > 0.0) g = max(g, p.basin.z);
  return g + p.ground.z;
}

// How far along d from o the ray meets the land, or FAR. Each step goes a share
// of the height above the ground but never less than a sliver of the distance;
// finer marches take smaller steps, and more of them, so far crests and grazing
// rays stop at the land instead of passing through. A step that lands below the
// ground is refined by halving back toward the last step above it.
float march(vec3 o, vec3 d) {
  if (p.ground.x <= 0.0) return FAR;
  float fine = max(p.march.x, 1.0);
  uint most = max(to_u32(p.march.y), 1u);
  float top = p.ground.y;  // no land is higher
  float t = 0.0;
  if (o.y > top) {
    if (d.y >= 0.0) return FAR;
    t = (o.y - top) / -d.y;  // where the ray comes down to the highest peaks
  }
  float reach = 0.45 / sqrt(fine);
  float least = 1.0 / fine;
  float lt = t, ldh = 1.0;
  for (uint k = 0u; k < most; ++k) {
    vec3 q = o + d * t;
    if (q.y > top && d.y >= 0.0) return FAR;
    float dh = q.y - ground(q.xz);
    // At or below the ground, within a tolerance that grows with the distance.
    if (dh < 0.0004 * t * least) {
      if (k == 0u) return t;
      float a = lt, da = ldh, b = t, db = dh;
      for (int h = 0; h < 6; ++h) {
        float m = (a + b) * 0.5;
        vec3 r = o + d * m;
        float dm = r.y - ground(r.xz);
        if (dm < 0.0) {
          b = m;
          db = dm;
        } else {
          a = m;
          da = dm;
        }
      }
      // The straight line between the two, never past b.
      return a + (b - a) * clamp(da / max(da - db, 1e-6), 0.0, 1.0);
    }
    lt = t;
    ldh = dh;
    t += max(dh * reach, (0.003 * t + 0.3) * least);
    if (t > 100000.0) return FAR;
  }
  return FAR;  // the steps ran out
}

// How much of the sun reaches q, 0 to 1, marched toward the sun: soft where a
// ridge nearly grazes the ray, as the nearest miss over the distance tells.
float sun_shadow(vec3 q) {
  vec3 l = p.sun_dir.xyz;
  float top = p.ground.y;
  float least = 1.0 / max(p.march.x, 1.0);
  uint most = max(to_u32(p.march.z), 1u);
  float t = 0.5, s = 1.0;
  for (uint k = 0u; k < most; ++k) {
    vec3 r = q + l * t;
    if (r.y > top) break;
    float dh = r.y - ground(r.xz);
    s = min(s, 8.0 * dh / t);
    if (s < 0.0) break;
    t += max(dh * 0.5, (1.0 + 0.02 * t) * least);
    if (t > 40000.0) break;
  }
  return smoothstep(0.0, 1.0, s);
}

// The light the sky throws on a surface at q facing n: the sky seen in a
// direction bent toward the zenith.
vec3 sky_light(vec3 q, vec3 n) {
  return sky_ambient(q, normalize(n + vec3(0.0, 1.2, 0.0)));
}

// Noise that fades out with distance: nothing is computed where its weight is 0.
float faded_gnoise(vec3 q, float weight) {
  return weight > 0.0 ? gnoise(q) * weight : 0.0;
}

// The lit land at t along d from o, in the colours of terrain record i: by
// height and slope, with grain, bumps, snow and bare cliffs, lit by the sky, the
// sun (shadowed) and any lava below.
vec3 terrain_color(vec3 o, vec3 d, float t, uint i) {
  vec3 q = o + d * t;
  // The normal, over a spacing that widens with the distance.
  float e = max(p.ground.x / p.ground.w, t * 0.0012);
  float gx = ground(q.xz + vec2(e, 0.0)) - ground(q.xz - vec2(e, 0.0));
  float gz = ground(q.xz + vec2(0.0, e)) - ground(q.xz - vec2(0.0, e));
  vec3 n = normalize(vec3(-gx, 2.0 * e, -gz));

  // Grain in colour and small bumps, finer near the eye and gone where they
  // would be smaller than a pixel.
  vec4 look = layers[i].stops[TERRAIN_LOOK];
  float grain = look.z;
  float near = clamp(1.0 - t / 4000.0, 0.0, 1.0);
  float mid = clamp(1.0 - t / 25000.0, 0.0, 1.0);
  float close = clamp(1.0 - t / 600.0, 0.0, 1.0);
  float g1 = gnoise(q * 0.003);
  float g2 = faded_gnoise(q * 0.025 + vec3(5.2, 1.3, 8.1), mid);
  float g3 = faded_gnoise(q * 0.14 + vec3(1.7, 9.2, 3.4), near);
  float g4 = faded_gnoise(q * 0.5 + vec3(6.1, 4.4, 0.7), close);  // stones and pits
  float jitter = (g1 * 0.6 + g2 * 0.35 + g3 * 0.25 + g4 * 0.15) * grain;
  vec3 bump = vec3(faded_gnoise(q * 0.06 + vec3(3.3, 0.0, 7.1), near), 0.0,
                   faded_gnoise(q * 0.06 + vec3(8.8, 0.0, 2.2), near));
  vec3 fine = vec3(faded_gnoise(q * 0.35 + vec3(2.7, 5.5, 1.9), close), 0.0,
                   faded_gnoise(q * 0.35 + vec3(7.3, 3.1, 6.6), close));
  n = normalize(n + bump * grain * 0.35 + fine * grain * 0.7);

  // By height, then bare rock where it is steep.
  float hf = clamp(q.y / max(p.ground.y, 1.0), 0.0, 1.0);
  vec3 c = linear_from_oklab(mix(oklab(layers[i].stops[TERRAIN_LOW].rgb),
                                 oklab(layers[i].stops[TERRAIN_HIGH].rgb),
                                 clamp(hf + jitter * 0.3, 0.0, 1.0)));
  float slope = degrees(acos(clamp(n.y, 0.0, 1.0)));
  float cliffs = look.x;
  float rock = smoothstep(cliffs - 5.0, cliffs + 5.0, slope + jitter * 15.0);
  c = linear_from_oklab(mix(oklab(c), oklab(layers[i].stops[TERRAIN_CLIFF].rgb), rock));
  // Snow high up, but not on the cliffs; snowline 1 means none.
  float snowline = look.y;
  if (snowline < 1.0) {
    float s = smoothstep(snowline - 0.02, snowline + 0.02, hf + jitter * 0.1) *
              (1.0 - smoothstep(32.0, 45.0, slope));
    c = mix(c, layers[i].stops[TERRAIN_SNOW].rgb, s);
  }
  c *= max(1.0 + jitter * 0.4, 0.0);

  // The sky's light, the sun's (the shadow ray starts a little off the surface,
  // further when far), and the lava's from below, falling by e every lava.w
  // metres above its level.
  vec3 lit = sky_light(q, n) * look.w;
  float ln = dot(n, p.sun_dir.xyz);
  if (ln > 0.0) lit += p.sun_light.rgb * ln * sun_shadow(q + n * (0.3 + t * 0.001));
  if (p.basin.w == 2.0) {
    lit += p.lava.rgb * exp(-max(q.y - p.basin.z, 0.0) / max(p.lava.w, 1.0));
  }
  return c * lit;
}

// The ripples' height field on the water.
float ripple_height(vec2 xz) {
  return gnoise(vec3(xz * 0.11, 0.0)) * 0.6 +
         gnoise(vec3(xz * 0.37 + vec2(3.1, 7.7), 1.3)) * 0.3 +
         gnoise(vec3(xz * 1.1 + vec2(9.4, 2.2), 2.7)) * 0.1;
}

// How the water at t along d from o mirrors: from just above the surface, along
// the reflection off its ripples, f of the mirrored colour over its own. The
// water is its depths' colour, mirror of the land and sky looking straight down
// and more at a glancing angle (see ground_layer).
struct Mirror {
  vec3 from;
  vec3 dir;
  float f;
};

Mirror water_mirror(vec3 o, vec3 d, float t, uint i) {
  vec4 surface = layers[i].stops[WATER_SURFACE];
  vec3 q = o + d * t;
  vec3 n = vec3(0.0, 1.0, 0.0);
  float rip = surface.z * exp(-t / 3000.0);  // ripples fade out with distance
  if (rip > 0.0) {
    const float e = 0.25;
    float h0 = ripple_height(q.xz);
    float hx = ripple_height(q.xz + vec2(e, 0.0)) - h0;
    float hz = ripple_height(q.xz + vec2(0.0, e)) - h0;
    n = normalize(vec3(-hx / e * rip, 1.0, -hz / e * rip));
  }
  vec3 r = reflect(d, n);
  r.y = abs(r.y);  // a reflection never points into the water
  float mirror = surface.y;
  float f = mirror + (1.0 - mirror) * pow(1.0 - clamp(-dot(d, n), 0.0, 1.0), 5.0);
  return Mirror(q + vec3(0.0, 0.05, 0.0), r, f);
}

// The lava at q, t from the eye: a crust of plates cracked over glowing rock,
// with pools where the crust has sunk.
vec3 lava(vec3 q, float t, uint i) {
  vec4 surface = layers[i].stops[LAVA_SURFACE];
  vec3 molten = layers[i].stops[LAVA_COLOR].rgb;
  // Far off the cracks are finer than a pixel and blend to their average glow.
  float far = clamp(t / (surface.y * 120.0), 0.0, 1.0);
  float heat = 0.3;
  if (far < 1.0) {
    vec2 s = q.xz / surface.y;
    float n = gnoise(vec3(s, 0.5)) + 0.5 * gnoise(vec3(s * 2.07 + vec2(4.1, 2.3), 1.5));
    float crack = pow(clamp(1.0 - abs(n) * 2.5, 0.0, 1.0), 4.0);
    float pool = smoothstep(0.1, 0.4, gnoise(vec3(s * 0.19 + vec2(9.3, 1.1), 3.5)));
    heat = mix(clamp(crack + pool, 0.0, 1.0), 0.3, far);
  }
  vec3 crust = layers[i].stops[LAVA_CRUST].rgb *
                   (p.sun_light.rgb * max(p.sun_dir.y, 0.0) * 0.5 + 0.2) +
               molten * 0.04;
  return mix(crust, molten, heat);
}

// The terrain, water and lava kinds, behind one call so that the march and the
// land's shading each appear once in the compiled shader (compilers inline every
// call, and the land's shading is most of the shader). The terrain draws the land
// where the march from the eye meets it nearer than anything so far; water and
// lava draw where a ray looking down meets their level nearer than that. The
// water mirrors the land its reflected ray meets, or else the sky, and hazes
// the reflection.
vec4 ground_layer(vec3 o, vec3 d, inout float depth, uint i) {
  uint kind = layers[i].kind;
  Mirror m = Mirror(o, d, 0.0);  // the terrain looks along the eye's own ray
  // The kinds this pipeline leaves out guard their code, which then folds away.
  if ((uses(KIND_WATER) || uses(KIND_LAVA)) && kind != KIND_TERRAIN) {
    float t = d.y < 0.0 ? (layers[i].axis.x - o.y) / d.y : 0.0;
    if (!(t > 0.0 && t < depth)) return vec4(0.0);
    depth = t;
    if (uses(KIND_LAVA) && kind == KIND_LAVA) return vec4(lava(o + d * t, t, i), 1.0);
    if (uses(KIND_WATER)) m = water_mirror(o, d, t, i);
  }
  // The water mirrors the terrain that shapes the ground, in that terrain's colours.
  float tl = uses(KIND_TERRAIN) && (kind == KIND_TERRAIN || p.extra.w > 0u)
                 ? march(m.from, m.dir) : FAR;
  if (kind == KIND_TERRAIN) {
    if (tl >= depth) return vec4(0.0);
    depth = tl;
  }
  uint land = kind == KIND_TERRAIN ? i : p.extra.w - 1u;
  vec3 c = tl < FAR ? terrain_color(m.from, m.dir, tl, land) : sky_only(m.from, m.dir);
  if (uses(KIND_WATER) && kind == KIND_WATER) {
    c = mix(layers[i].stops[WATER_COLOR].rgb, hazed(c, m.from, m.dir, tl), m.f);
  }
  return vec4(c, 1.0);
}

#endif
