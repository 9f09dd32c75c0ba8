// The kinds at infinity: stars, nebulae and galaxies here, planets in
// planet.glsl. eval calls them only while nothing nearer covers the direction.
// Each takes the direction d in the box's frame and the index i of its packed
// record; nebulae and galaxies also the colour c behind them, and return their
// composite over it with coverage 1.
#ifndef NIMBRELL_SPACE_GLSL
#define NIMBRELL_SPACE_GLSL

#extension GL_EXT_control_flow_attributes : require

// Fractal gradient noise in 3-D, about -0.5 to 0.5 whatever the octaves. With
// one octave it is gnoise itself.
float fbm3(vec3 q, uint octaves) {
  float sum = 0.0, amp = 0.5, norm = 0.0;
  [[dont_unroll]] for (uint k = 0u; k < octaves; ++k) {
    sum += gnoise(q) * amp;
    norm += amp;
    amp *= 0.5;
    q = q * 2.03 + vec3(17.1, -3.7, 9.2);
  }
  return sum / max(norm, 1e-5);
}

// Four fractal noises through one call of fbm3; 0 octaves leave a slot 0. The
// software driver inlines every call and compiles the SPIR-V when the renderer
// is made, each inlined noise costing some 15 ms, so a kind that needs several
// noises asks for them here, in a loop the driver must not unroll.
vec4 fbm3x4(vec3 q0, vec3 q1, vec3 q2, vec3 q3, uvec4 octaves) {
  vec3 q[4] = vec3[4](q0, q1, q2, q3);
  vec4 n;
  [[dont_unroll]] for (int k = 0; k < 4; ++k) n[k] = fbm3(q[k], octaves[k]);
  return n;
}

// A hash's low 16 bits as 0 to 1.
float unit(uint h) {
  return float(h & 0xffffu) / 65535.0;
}

// Two unit vectors across the unit direction f: right, and up = f x right.
void across(vec3 f, out vec3 right, out vec3 up) {
  vec3 reference = abs(f.y) > 0.99 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
  right = normalize(cross(reference, f));
  up = cross(f, right);
}

// One point in each cell of an integer grid; the stars are the points in the
// shell one cell thick round the sphere of radius R, so each keeps its
// direction at any picture size. Only the 27 cells round d can hold a star near
// enough to show. A star is never drawn narrower than half a pixel: a faint one
// spreads and dims with its light kept, so none shimmers or vanishes between
// sizes. The light is the stars' own, with coverage 1: the layer's blend (add
// unless the preset says otherwise) lays it over what is behind.
vec4 stars(vec3 d, uint i) {
  vec4 shape = layers[i].stops[STARS_SHAPE];
  float radius = shape.x;
  vec3 base = floor(d * radius);
  float px = max(p.view.z, 1e-5);
  float size = shape.y;
  float bright = shape.z;
  float spiky = 1.0 - shape.w * 0.02;
  float cell = 1.0 / radius;
  uint seed = to_u32(layers[i].stops[STARS_SEED].x);
  uvec3 salt = uvec3(seed, seed * 7u + 1u, seed * 13u + 2u);
  vec3 warm = oklab(layers[i].stops[STARS_WARM].rgb);
  vec3 cool = oklab(layers[i].stops[STARS_COOL].rgb);
  vec3 col = vec3(0.0);
  for (int z = -1; z <= 1; ++z) {
    for (int y = -1; y <= 1; ++y) {
      for (int x = -1; x <= 1; ++x) {
        vec3 c = base + vec3(x, y, z);
        uvec3 h = pcg3d(uvec3(to_i32(c)) ^ salt);
        vec3 pos = c + vec3(unit(h.x), unit(h.y), unit(h.z));
        float len = length(pos);
        if (abs(len - radius) > 0.5) continue;  // outside the shell: counted elsewhere
        vec3 sp = pos / len;
        vec3 o = d - sp;
        float dist2 = dot(o, o);
        if (dist2 > cell * cell * 4.0) continue;
        uvec3 h2 = pcg3d(h);
        float u = unit(h2.x);
        float u3 = u * u * u;
        float flux = u3 * u3;  // most stars faint, a few bright
        float star = size * sqrt(flux);
        float sigma = max(star, px * 0.5);
        float sigma2 = sigma * sigma;
        float peak = bright * flux * (star * star + 1e-12) / sigma2;
        vec3 tint = linear_from_oklab(mix(warm, cool, unit(h2.y)));
        col += tint * peak * exp(-dist2 / sigma2);
        if (u > spiky) {
          // Two thin spikes across the brightest stars, at least 0.4 pixel wide.
          vec3 right, up;
          across(sp, right, up);
          vec2 a = vec2(abs(dot(o, right)), abs(dot(o, up)));
          float reach = min(sigma * 10.0, cell * 0.6);
          float w = max(px * 0.4, star * 0.15);
          float w2 = w * w;
          float spike = exp(-a.x / reach) * exp(-a.y * a.y / w2) +
                        exp(-a.y / reach) * exp(-a.x * a.x / w2);
          col += tint * bright * flux * 0.25 * spike;
        }
      }
    }
  }
  return vec4(col, 1.0);
}

// Glowing gas over c: domain-warped noise, the densest parts in the inner
// colour, the thin gas in the outer, dark dust across both.
vec4 nebula(vec3 d, vec3 c, uint i) {
  vec4 shape = layers[i].stops[NEBULA_SHAPE];
  vec3 q = d * shape.x + layers[i].stops[NEBULA_SEED].xyz;
  // Two rounds of noise through one call: the warp's three, then the gas and
  // the dust at the warped point q2.
  vec3 wq = q * 0.7;
  vec3 at0 = wq, at1 = wq + vec3(5.2, 1.3, 2.8), at2 = wq + vec3(9.1, 4.7, 6.3);
  uvec4 octaves = uvec4(4u, 4u, 4u, 0u);
  vec4 f;
  [[dont_unroll]] for (int stage = 0; stage < 2; ++stage) {
    f = fbm3x4(at0, at1, at2, vec3(0.0), octaves);
    if (stage == 0) {
      vec3 q2 = q + f.xyz * shape.z * 2.0;
      at0 = q2;
      at1 = q2 * 2.1 + vec3(3.3, 7.7, 1.1);
      octaves = uvec4(to_u32(shape.y), 5u, 0u, 0u);
    }
  }
  float n = f.x * 1.7 + 0.5;
  float e = 1.0 - shape.w;  // cover 0 puts the gas's edge near n = 1: almost none
  float gas = smoothstep(e - 0.1, e + 0.45, n);
  vec3 tint = linear_from_oklab(mix(oklab(layers[i].stops[NEBULA_OUTER].rgb),
                                    oklab(layers[i].stops[NEBULA_INNER].rgb), gas * gas));
  float m = f.y * 1.7 + 0.5;
  float dust = smoothstep(0.5, 0.75, m) * layers[i].stops[NEBULA_DUST].x * smoothstep(0.0, 0.3, gas + 0.1);
  return vec4((c * (1.0 - gas * 0.3) + tint * gas) * (1.0 - dust), 1.0);
}

// A galaxy edge on over c: a clumpy band of light round the great circle about
// the axis, wandering a little, split by a dark lane. The offsets from the
// mid-plane are squared signed, so the band is symmetric about it.
vec4 galaxy(vec3 d, vec3 c, uint i) {
  vec4 shape = layers[i].stops[GALAXY_SHAPE];
  vec3 seed = layers[i].stops[GALAXY_SEED].xyz;
  float e = asin(clamp(dot(d, layers[i].axis.xyz), -1.0, 1.0));
  float w = max(shape.x, 1e-4);
  vec3 q = d * shape.y + seed;
  vec4 f = fbm3x4(q * 0.5 + vec3(11.0), q, d * shape.y * 12.0 + seed, q * 2.0 + vec3(4.4), uvec4(3u, 5u, 3u, 4u));
  float wob = f.x * w * 0.8;
  float off = (e + wob) / w;
  float core = exp(-2.0 * off * off);
  float clump = f.y * 1.6 + 0.5;
  float grain = f.z * 1.6 + 0.5;
  float glow = core * (0.3 + clump) * (0.5 + grain);
  float lane_off = (e - wob * 0.4) / (w * 0.22);
  float lane = exp(-lane_off * lane_off) *
               smoothstep(0.35, 0.65, f.w * 1.6 + 0.5) * shape.z;
  return vec4((c + layers[i].stops[GALAXY_COLOR].rgb * glow) * (1.0 - lane * core), 1.0);
}

#include "planet.glsl"

#endif
